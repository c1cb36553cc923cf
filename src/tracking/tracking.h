// The tracking side's long-lived objects, its set-up and its tick step.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "tracking/result_window.h"

extern std::string cascadeName;
extern cv::CascadeClassifier cascade;
extern cv::VideoCapture* capture;  // null until cvInit opens the camera
extern cv::Mat frame;              // the frame as the capture handed it out
extern cv::Mat frameCopy;          // upright three-channel copy: marked and shown

// Where the cascade tree lies; fixed when the program is built.
extern const char* const cascadeRoot;

// Loads the cascade, opens the camera and creates the "result" window,
// reporting the first failure on stderr and carrying on without it.
void cvInit();
// The tick's tracking step: one frame, at most one observation.
void cvTimer();

// Loads the classifier. Anything but a regular file holding a sound
// cascade (missing, empty, truncated, damaged, a folder, a FIFO) counts as
// a failed load: never a crash, never a wait.
bool cvLoadCascade(cv::CascadeClassifier& classifier, const std::string& path);
// Whether a captured frame can be taken on to detection: two-dimensional,
// large enough for a half-size image, with one, three or four channels.
bool cvUsableFrame(const cv::Mat& captured);
// Makes the upright 8-bit BGR copy that detection works on. False, and
// nothing made, for a frame that is not usable.
bool cvUprightCopy(const cv::Mat& captured, cv::Mat& upright);
