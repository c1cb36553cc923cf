// What the in-process tracking tests share: a display of their own, the
// program's tracking side set up as cvInit does it, a scripted camera, a
// look at stderr, and the detector's answer worked out independently.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "support/gl_context.h"
#include "view/FaceObservation.h"

// Starts this process's own X server and runtime folder, then runs the
// real cvInit with a one-frame replay so the cascade is loaded and the
// "result" window exists; the replay capture is closed again, leaving
// `capture` null. Once per process; throws if cvInit said anything.
void startTracking();

// Reference point at start-up (the viewer-state start values).
constexpr float startFaceX = 320.0f;
constexpr float startFaceY = 340.0f;

// Collects what is written to file descriptor 2 between construction and
// text(): the library, Qt and the program all write there.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Stops collecting (first call) and returns what was written.
    std::string text();

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};

// A camera that hands out a script: a frame, a failed read or an empty
// frame per query, and failed reads once the script has run out.
class ScriptedCapture : public cv::VideoCapture {
public:
    struct Shot {
        bool delivered;  // what read() returns
        cv::Mat frame;   // what read() hands out (may be empty)
    };
    static Shot frame(const cv::Mat& m) { return Shot{true, m}; }
    static Shot failedRead() { return Shot{false, cv::Mat()}; }
    static Shot emptyFrame() { return Shot{true, cv::Mat()}; }

    explicit ScriptedCapture(std::vector<Shot> script) : script_(std::move(script)) {}

    bool isOpened() const override { return true; }
    bool read(cv::OutputArray image) override;
    int reads() const { return reads_; }

private:
    std::vector<Shot> script_;
    int reads_ = 0;
};

// The size of the picture the "result" window shows, after letting the
// window catch up with what was last shown.
cv::Size shownSize();
// Shows a picture of its own in "result" so a test can tell whether the
// next step showed anything. Larger than Qt's smallest window.
cv::Size showPlaceholder();

// The faces the detector should find in a frame, worked out here from the
// recipe itself: grey, half size (sides halved, rounding down), equalised,
// then the cascade with step 1.1, two neighbours, image scaling and a floor
// of minSide half-size pixels. Uses a classifier of its own.
std::vector<cv::Rect> halfSizeFaces(const cv::Mat& frame, int minSide = 30);
// The same on a grey image of any given size.
std::vector<cv::Rect> facesAtSize(const cv::Mat& frame, cv::Size detectSize, int minSide = 30);

// A face rectangle of the half-size image brought back to the frame.
struct ExpectedCircle {
    cv::Point centre;
    int radius;
};
ExpectedCircle circleFor(const cv::Rect& halfSizeFace);
// The face a viewer-follower must pick: largest area, then smaller y, then
// smaller x.
cv::Rect largest(const std::vector<cv::Rect>& faces);

// Pure blue in blue-green-red order, the colour of the face circle.
inline bool isPureBlue(const cv::Vec3b& p)
{
    return p == cv::Vec3b(255, 0, 0);
}
int countPureBlue(const cv::Mat& bgr);
