// Camera, cascade and frame acquisition.
#include "tracking/tracking.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <iostream>

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking/camera.h"
#include "tracking/cascade_check.h"
#include "tracking/detect.h"
#include "util/input_file.h"
#include "util/quiet.h"

cv::VideoCapture* capture = nullptr;

namespace {
// The half-size image needs at least one row and one column.
constexpr int minFrameSide = 2;
bool resultPlaced = false;

int placeAlong(int wanted, int picture, int screen)
{
    return std::max(0, std::min(wanted, screen - picture));
}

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

cv::Point resultWindowPlace(cv::Size picture, cv::Size screen)
{
    // "Fits" counts the picture alone: the window manager's frame is not
    // known before the window is mapped, and a window manager keeps the
    // frame it adds on screen by itself.
    return cv::Point(placeAlong(resultWindowX, picture.width, screen.width),
                     placeAlong(resultWindowY, picture.height, screen.height));
}

void placeResultWindow(cv::Size picture)
{
    if (resultPlaced)
        return;
    resultPlaced = true;
    // The screen is GLUT's; without GLUT there is no screen to fit.
    if (glutGet(GLUT_INIT_STATE) == 0)
        return;
    const cv::Point place =
        resultWindowPlace(picture, cv::Size(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT)));
    if (place != cv::Point(resultWindowX, resultWindowY))
        cv::moveWindow(resultWindow, place.x, place.y);
}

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
