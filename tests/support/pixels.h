// The colour of the face circle, in pictures the program made: the frame
// it marked, or the "result" window as the X server shows it.
#pragma once

#include <opencv2/core.hpp>

// Pure blue in blue-green-red order, exactly.
inline bool isPureBlue(const cv::Vec3b& p)
{
    return p == cv::Vec3b(255, 0, 0);
}
int countPureBlue(const cv::Mat& bgr);
