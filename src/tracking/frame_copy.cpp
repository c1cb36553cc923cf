// Bringing a captured frame to the upright 8-bit BGR copy.
#include "tracking/frame_copy.h"

#include <opencv2/imgproc.hpp>

namespace {
// The half-size image needs at least one row and one column.
constexpr int minFrameSide = 2;

// How a frame of another depth is brought to 8 bits: its whole range onto
// 0 to 255, for floating point the range 0 to 1; signed ones shifted up.
struct EightBit {
    double scale;
    double shift;
};
EightBit eightBitOf(int depth)
{
    switch (depth) {
    case CV_8S:
        return {1.0, 128.0};
    case CV_16U:
        return {1.0 / 256, 0.0};
    case CV_16S:
        return {1.0 / 256, 128.0};
    case CV_32S:
        return {1.0 / 16777216, 128.0};
    case CV_16F:
    case CV_32F:
    case CV_64F:
        return {255.0, 0.0};
    default:
        return {1.0, 0.0};
    }
}
}  // namespace

bool usableFrame(const cv::Mat& captured)
{
    const int channels = captured.channels();
    return captured.dims == 2 && captured.rows >= minFrameSide && captured.cols >= minFrameSide &&
           (channels == 1 || channels == 3 || channels == 4);
}

bool uprightCopy(const cv::Mat& captured, cv::Mat& upright)
{
    if (!usableFrame(captured))
        return false;

    // Frames from this capture interface are already top-down, so the copy
    // is the plain one. Anything but 8-bit BGR is brought to it on the way.
    cv::Mat eightBit = captured;
    if (captured.depth() != CV_8U) {
        const EightBit to = eightBitOf(captured.depth());
        captured.convertTo(eightBit, CV_8U, to.scale, to.shift);
    }
    // One, three or four channels, as usableFrame makes sure.
    if (eightBit.channels() == 3)
        eightBit.copyTo(upright);
    else
        cv::cvtColor(eightBit, upright, eightBit.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return true;
}
