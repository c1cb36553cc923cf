// The program's tracking side for in-process runs: set up as cvInit does
// it, a look at stderr and at the queue and the "result" window, and the
// detector's answer worked out independently.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "support/captured_output.h"
#include "support/pixels.h"
#include "support/scripted_capture.h"
#include "view/FaceObservation.h"

// Starts this process's own X server and runtime folder, then runs
// initTracking. Once per process.
void startTracking();
// Runs the real cvInit on the X server DISPLAY names, with a one-frame
// replay so the cascade is loaded and the "result" window exists; the
// replay capture is closed again, leaving `capture` null. Once per
// process; throws if cvInit said anything or did not get that far.
void initTracking();

// Empties peekQue and returns its records, oldest first.
std::vector<FaceObservation> takeQueued();

// The size of the picture the "result" window shows, after letting the
// window catch up with what was last shown.
cv::Size shownSize();
// Shows a picture of its own in "result" so a test can tell whether the
// next step showed anything. Larger than Qt's smallest window.
cv::Size showPlaceholder();

// The faces the detector should find in a frame, worked out here from the
// recipe itself: grey, half size (sides halved, rounding down), equalised,
// then the cascade with step 1.1, two neighbours, image scaling and a floor
// of minSide half-size pixels. Uses a classifier of its own.
std::vector<cv::Rect> halfSizeFaces(const cv::Mat& frame, int minSide = 30);
// The same on a grey image of any given size.
std::vector<cv::Rect> facesAtSize(const cv::Mat& frame, cv::Size detectSize, int minSide = 30);

// A face rectangle of the half-size image brought back to the frame.
struct ExpectedCircle {
    cv::Point centre;
    int radius;
};
ExpectedCircle circleFor(const cv::Rect& halfSizeFace);
