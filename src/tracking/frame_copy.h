// The copy of a captured frame that detection works on: upright, 8 bits,
// three channels, whatever depth and channels the source handed out.
#pragma once

#include <opencv2/core.hpp>

// Whether a captured frame can be taken on to detection: two-dimensional,
// large enough for a half-size image, with one, three or four channels.
bool usableFrame(const cv::Mat& captured);
// Makes the upright 8-bit BGR copy that detection works on. False, and
// nothing made, for a frame that is not usable.
bool uprightCopy(const cv::Mat& captured, cv::Mat& upright);
