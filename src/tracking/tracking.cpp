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

namespace {
// Whether the camera is looked for while none is open: once the cascade
// has loaded, for a camera that comes and goes.
bool cameraWanted = false;
// Ticks since the last look for the camera, and the ticks in a row that
// brought no frame, and that ended on the device's error.
int ticksSinceLook = 0;
int ticksWithoutFrame = 0;
int failedTicks = 0;
// A camera opened by the looking gets "result" at the next tick: the open
// and the window, together, would cost more than a tick.
bool resultDue = false;

// While no camera is open: about once a second, a stat of the device; a
// node there is opened, and "result" opens as at start-up, a tick later.
// Silent.
void lookForCamera()
{
    if (++ticksSinceLook < cameraLookTicks)
        return;
    ticksSinceLook = 0;
    if (!cameraNodePresent())
        return;
    capture = openCamera();
    if (capture == nullptr)
        return;
    ticksWithoutFrame = 0;
    failedTicks = 0;
    resultDue = true;
}

// After a tick without a frame: whether the camera has stopped answering,
// every take a second long failing on the device, or its node gone. A
// camera that is only slow or stalled answers "no frame ready".
bool cameraStoppedAnswering()
{
    failedTicks = cameraReadFailed() ? failedTicks + 1 : 0;
    ++ticksWithoutFrame;
    if (failedTicks >= cameraLookTicks)
        return true;
    return ticksWithoutFrame % cameraLookTicks == 0 && !cameraNodePresent();
}

// Closes the camera and "result"; the view holds, and the looking resumes.
void letCameraGo()
{
    delete capture;
    capture = nullptr;
    closeResultWindow();
    resultDue = false;
    ticksSinceLook = 0;
}
}  // namespace

void cvInit()
{
    // stderr carries the program's own lines only.
    quietLibraries();
    // The library's pool would start a worker per core; see detectionThreads.
    // Never more than the cores the process may run on: the pool would
    // refuse the rest, and say so on stderr.
    cv::setNumThreads(std::min(detectionThreads, cv::getNumberOfCPUs()));

    if (!loadCascade(cascade, cascadeName)) {
        std::cerr << "ERROR: Could not load classifier cascade" << std::endl;
        return;
    }
    cameraWanted = cameraComesAndGoes;
    capture = openCamera();
    if (capture == nullptr) {
        // Said once; the looking that follows is silent.
        std::cerr << "Capture from CAM didn't work" << std::endl;
        if (cameraWanted)
            prepareResultWindow();
        return;
    }
    openResultWindow();
}

void cvTimer()
{
    if (capture == nullptr) {
        if (cameraWanted)
            lookForCamera();
        return;
    }
    if (resultDue) {
        resultDue = false;
        openResultWindow();
        return;
    }
    // A camera that hiccups or hands out a frame the library rejects costs
    // that one tick, silently; it never ends the program.
    try {
        if (!capture->read(frame)) {
            if (cameraWanted && cameraStoppedAnswering())
                letCameraGo();
            return;
        }
        ticksWithoutFrame = 0;
        failedTicks = 0;
        if (frame.empty())
            return;
        if (!uprightCopy(frame, frameCopy))
            return;
        detectOnThreadsFor(frameCopy.size());
        detectAndDraw(frameCopy, cascade);
    } catch (const std::exception&) {
    }
}
