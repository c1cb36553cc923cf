// Acquiring frames: the tracking side's set-up and its tick step.
#include "tracking/tracking.h"

#include <algorithm>
#include <iostream>

#include "tracking/camera.h"
#include "tracking/cascade.h"
#include "tracking/detect.h"
#include "tracking/detect_threads.h"
#include "tracking/frame_copy.h"
#include "tracking/result_window.h"
#include "util/quiet.h"

cv::VideoCapture* capture = nullptr;

void cvInit()
{
    // stderr carries the program's own lines only.
    quietLibraries();
    // The library's pool would start a worker per core; see detectionThreads.
    // Never more than the cores the process may run on: the pool would
    // refuse the rest, and say so on stderr.
    cv::setNumThreads(std::min(detectionThreads, cv::getNumberOfCPUs()));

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
        detectOnThreadsFor(frameCopy.size());
        detectAndDraw(frameCopy, cascade);
    } catch (const std::exception&) {
    }
}
