// The tracking side's long-lived objects, its set-up and its tick step.
#pragma once

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

extern std::string cascadeName;
extern cv::CascadeClassifier cascade;
extern cv::VideoCapture* capture;  // null until cvInit opens the camera
extern cv::Mat frame;              // the frame as the capture handed it out
extern cv::Mat frameCopy;          // upright three-channel copy: marked and shown

constexpr const char* resultWindow = "result";
constexpr int resultWindowX = 760;
constexpr int resultWindowY = 100;

// Where "result" goes for a picture of this size on a screen of this
// size: (760, 100) where the picture fits there, otherwise moved left (or
// up) just so far that it ends at the screen's edge, never past its left
// (or top) edge.
cv::Point resultWindowPlace(cv::Size picture, cv::Size screen);
// Moves "result" to its place once the first picture's size is known, and
// never again: the user may have moved it since.
void placeResultWindow(cv::Size picture);

// Loads the cascade, opens the camera and creates the "result" window,
// reporting the first failure on stderr and carrying on without it.
void cvInit();
// The tick's tracking step: one frame, at most one observation.
void cvTimer();
