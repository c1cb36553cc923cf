// Camera, cascade and frame acquisition.
#include "tracking/tracking.h"

#include <iostream>

#include <opencv2/imgproc.hpp>

#include "tracking/camera.h"
#include "tracking/cascade_check.h"
#include "tracking/detect.h"
#include "tracking/input_file.h"
#include "tracking/quiet.h"
#include "tracking/result_window.h"

cv::VideoCapture* capture = nullptr;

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

bool cvLoadCascade(cv::CascadeClassifier& classifier, const std::string& path)
{
    // The file is read once, checked, and the classifier built from the
    // very text that was checked (see cascade_check.h for why).
    std::string text;
    if (readInputFile(path, cascadeMaxBytes, text) != InputFile::read)
        return false;
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text.compare(start, 5, "<?xml") != 0 || !cvXmlWithinDepth(text, cascadeMaxDepth))
        return false;
    try {
        const cv::FileStorage storage(text,
                                      cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_XML);
        const cv::FileNode root = storage.getFirstTopLevelNode();
        if (cvCascadeIsSound(root) && classifier.read(root) && !cvFindsFaceInFlatGrey(classifier))
            return true;
    } catch (const cv::Exception&) {
    }
    // What a failed load leaves is an empty classifier.
    classifier = cv::CascadeClassifier();
    return false;
}

void cvInit()
{
    // stderr carries the program's own lines only.
    quietLibraries();

    if (!cvLoadCascade(cascade, cascadeName)) {
        std::cerr << "ERROR: Could not load classifier cascade" << std::endl;
        return;
    }
    capture = cvOpenCamera();
    if (capture == nullptr) {
        std::cerr << "Capture from CAM didn't work" << std::endl;
        return;
    }
    openResultWindow();
}

bool cvUsableFrame(const cv::Mat& captured)
{
    const int channels = captured.channels();
    return captured.dims == 2 && captured.rows >= minFrameSide && captured.cols >= minFrameSide &&
           (channels == 1 || channels == 3 || channels == 4);
}

bool cvUprightCopy(const cv::Mat& captured, cv::Mat& upright)
{
    if (!cvUsableFrame(captured))
        return false;

    // Frames from this capture interface are already top-down, so the copy
    // is the plain one. Anything but 8-bit BGR is brought to it on the way.
    cv::Mat eightBit = captured;
    if (captured.depth() != CV_8U) {
        const EightBit to = eightBitOf(captured.depth());
        captured.convertTo(eightBit, CV_8U, to.scale, to.shift);
    }
    // One, three or four channels, as cvUsableFrame makes sure.
    if (eightBit.channels() == 3)
        eightBit.copyTo(upright);
    else
        cv::cvtColor(eightBit, upright, eightBit.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return true;
}

void cvTimer()
{
    if (capture == nullptr)
        return;
    // A camera that hiccups or hands out a frame the library rejects costs
    // that one tick, silently; it never ends the program.
    try {
        if (!capture->read(frame) || frame.empty())
            return;
        if (!cvUprightCopy(frame, frameCopy))
            return;
        detectAndDraw(frameCopy, cascade);
    } catch (const std::exception&) {
    }
}
