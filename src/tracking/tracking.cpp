// Camera, cascade and frame acquisition.
#include "tracking/tracking.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <iostream>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking/camera.h"
#include "tracking/detect.h"

cv::VideoCapture* capture = nullptr;

namespace {
// The half-size image needs at least one row and one column.
constexpr int minFrameSide = 2;
bool resultPlaced = false;

int placeAlong(int wanted, int picture, int screen)
{
    return std::max(0, std::min(wanted, screen - picture));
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
    try {
        return classifier.load(path);
    } catch (const cv::Exception&) {
        return false;
    }
}

void cvInit()
{
    // stderr carries the program's own lines only.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);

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
