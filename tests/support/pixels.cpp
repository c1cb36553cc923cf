/*
 * Pixel-by-pixel scans of 8-bit three-channel pictures: one tallies exact matches of a colour, the
 * other averages the positions of the dark pixels.
 */
#include "support/pixels.h"

int countPureBlue(const cv::Mat& bgr)
{
    int n = 0;
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x)
            n += isPureBlue(bgr.at<cv::Vec3b>(y, x));
    return n;
}

std::optional<cv::Point2d> farEndCentre(const cv::Mat& corridor)
{
    double sumX = 0;
    double sumY = 0;
    long count = 0;
    for (int y = 0; y < corridor.rows; ++y) {
        for (int x = 0; x < corridor.cols; ++x) {
            if (isBlack(corridor.at<cv::Vec3b>(y, x))) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    // With no black pixel the division below would be 0 / 0 and give NaN.
    if (count == 0)
        return std::nullopt;
    return cv::Point2d(sumX / count, sumY / count);
}
