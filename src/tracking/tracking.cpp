// Camera, cascade and frame acquisition.
#include "tracking/tracking.h"

#include <iostream>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking/camera.h"
#include "tracking/cascade_check.h"
#include "tracking/detect.h"
#include "tracking/input_file.h"
#include "tracking/quiet.h"

cv::VideoCapture* capture = nullptr;

namespace {
// The half-size image needs at least one row and one column.
constexpr int minFrameSide = 2;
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
        return cvCascadeIsSound(root) && classifier.read(root);
    } catch (const cv::Exception&) {
        return false;
    }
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
    // GUI_NORMAL: no toolbar or status bar round the picture.
    cv::namedWindow(resultWindow, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    // Without a window manager it would open over the corridor.
    cv::moveWindow(resultWindow, resultWindowX, resultWindowY);
}

bool cvUprightCopy(const cv::Mat& captured, cv::Mat& upright)
{
    if (captured.dims != 2 || captured.rows < minFrameSide || captured.cols < minFrameSide)
        return false;

    // Frames from this capture interface are already top-down, so the copy
    // is the plain one. Anything but 8-bit BGR is brought to it on the way.
    cv::Mat eightBit = captured;
    if (captured.depth() != CV_8U) {
        const double scale = captured.depth() == CV_16U || captured.depth() == CV_16S   ? 1.0 / 256
                             : captured.depth() == CV_32F || captured.depth() == CV_64F ? 255.0
                                                                                        : 1.0;
        captured.convertTo(eightBit, CV_8U, scale);
    }
    switch (eightBit.channels()) {
    case 3:
        eightBit.copyTo(upright);
        return true;
    case 1:
        cv::cvtColor(eightBit, upright, cv::COLOR_GRAY2BGR);
        return true;
    case 4:
        cv::cvtColor(eightBit, upright, cv::COLOR_BGRA2BGR);
        return true;
    default:
        return false;
    }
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
