#include "support/pixels.h"

int countPureBlue(const cv::Mat& bgr)
{
    int n = 0;
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x)
            n += isPureBlue(bgr.at<cv::Vec3b>(y, x));
    return n;
}
