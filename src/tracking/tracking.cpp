// Acquiring frames: the tracking side's set-up and its tick step.
#include "tracking/tracking.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <iostream>

#include <opencv2/highgui.hpp>

#include "tracking/camera.h"
#include "tracking/cascade.h"
#include "tracking/detect.h"
#include "tracking/frame_copy.h"
#include "util/quiet.h"

cv::VideoCapture* capture = nullptr;

namespace {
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
