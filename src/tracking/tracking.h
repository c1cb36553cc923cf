// The tracking side's long-lived objects, its set-up and its tick step.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

extern std::string cascadeName;
extern cv::CascadeClassifier cascade;
extern cv::VideoCapture* capture;  // null while no camera is open
extern cv::Mat frame;              // the frame as the capture handed it out
extern cv::Mat frameCopy;          // upright three-channel copy: marked and shown

// Threads detection runs on for a 640 x 480 frame, however many cores
// there are. Two halve its wall time for about the CPU time of one; each
// thread past two shortens it less and brings CPU time of its own (workers
// waking and spinning between the cascade's scales), so that on many cores
// a tick would cost more CPU than on two. Larger frames get more
// (detectionThreadsFor).
constexpr int detectionThreads = 2;

// Ticks between two looks for a camera that is not open, and the ticks
// without a frame after which a camera that fails every take, or whose
// node is gone, is let go: about a second each.
constexpr int cameraLookTicks = 20;

// Loads the cascade, opens the camera and creates the "result" window,
// reporting the first failure on stderr and carrying on without it.
void cvInit();
// The tick's tracking step: one frame, at most one observation. While no
// camera is open (after the cascade loaded), it looks for one; a camera
// that stops answering is closed, with "result".
void cvTimer();
