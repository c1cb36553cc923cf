// Colours in pictures the program made: the corridor, and the face circle
// in the frame it marked or in the "result" window as the X server shows it.
// Every picture is 8-bit blue-green-red, top row first.
#pragma once

#include <optional>

#include <opencv2/core.hpp>

// The corridor's parts, as the X server shows them: the black far end (and
// the clear colour) and the lit green panels.
inline bool isBlack(const cv::Vec3b& bgr)
{
    return bgr[0] <= 8 && bgr[1] <= 8 && bgr[2] <= 8;
}
inline bool isGreen(const cv::Vec3b& bgr)
{
    return bgr[1] >= 90 && bgr[1] >= bgr[0] + 20 && bgr[1] >= bgr[2] + 20;
}

// Centre of the black far end: where the eye looks down the corridor.
std::optional<cv::Point2d> farEndCentre(const cv::Mat& corridor);

// Pure blue in blue-green-red order, exactly.
inline bool isPureBlue(const cv::Vec3b& p)
{
    return p == cv::Vec3b(255, 0, 0);
}
int countPureBlue(const cv::Mat& bgr);
