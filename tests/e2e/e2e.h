// What the end-to-end tests share: the real programs started on a private
// X server, their windows found and looked at, keys typed into them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "support/pixels.h"
#include "support/program_process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "support/xwindow.h"

using namespace std::chrono_literals;

inline const std::string corridorTitle = "Velmora! (OpenGL/GLUT)";
inline const std::string resultTitle = "result";
inline const std::string noCameraLine = "Capture from CAM didn't work\n";
inline const std::string noCascadeLine = "ERROR: Could not load classifier cascade\n";
inline const std::string firstReshapeLine = "reshape w = 640h = 480";
inline const std::string faceLinePrefix = "faceRadius = ";
inline const WindowGeometry corridorGeometry{100, 100, 640, 480};
// Whether a window placed so lies over any part of the corridor's.
inline bool overCorridor(const WindowGeometry& g)
{
    const cv::Rect corridor(corridorGeometry.x, corridorGeometry.y, corridorGeometry.width, corridorGeometry.height);
    return !(cv::Rect(g.x, g.y, g.width, g.height) & corridor).empty();
}

// A program of the build tree by its file name.
std::string builtProgram(const std::string& name);

// The environment that puts the emulated webcam (tests/support/fakecam)
// under a program, with its VELMORA_FAKECAM_* settings.
std::vector<EnvChange> withFakeCamera(std::vector<EnvChange> settings);

// Pixels that differ in any channel.
int differingPixels(const cv::Mat& a, const cv::Mat& b);
// The same view drawn again. The software rasterizer settles depth ties
// among the tiny far polygons differently from frame to frame, so a few
// hundred pixels round the far end may differ; a step of the eye or a turn
// of the view changes nearly all of them.
bool sameView(const cv::Mat& a, const cv::Mat& b);
// The same straight view, pixel for pixel away from the far end.
bool sameStraightView(const cv::Mat& a, const cv::Mat& b);
double meanAbsDiff(const cv::Mat& a, const cv::Mat& b);
int countWhere(const cv::Mat& picture, const cv::Rect& area, bool (*test)(const cv::Vec3b&));
// Captures the window for `hold`, adding to `path` each view that differs
// from the one before. With `mayHaveMissed`, counts the views that can
// have come and gone unseen: one a tick between two captures, when a
// loaded machine holds the capture up for that long.
std::vector<cv::Mat> viewsDuring(XClient& x, XWindowId window, std::chrono::milliseconds hold,
                                 std::vector<cv::Mat> path, int* mayHaveMissed = nullptr);
// The views of a walk in, from the start view to the deepest, and how
// many views of it the capture may have missed.
struct WalkIn {
    std::vector<cv::Mat> views;
    int mayHaveMissed = 0;
};
// Where on the path the view is, or -1 if it is none of them. The search
// starts at `from` and goes towards the start first.
int placeOn(const std::vector<cv::Mat>& path, const cv::Mat& view, int from);
// With the down arrow held, the views retrace `walkIn` step for step back
// to the start. Views not on the way in are forgiven as often as the
// capture may have missed one on the way in, and twice more.
void expectWalkBackToStart(XClient& x, XWindowId window, const WalkIn& walkIn);

// The corridor seen straight from the start: the far end black at the
// centre, lit green panels near every edge.
void expectStraightCorridor(const cv::Mat& picture);
// Any corridor view: at least most of the picture is lit green panels.
void expectCorridorDrawn(const cv::Mat& picture);

std::vector<std::string> linesOf(const std::string& text);
// Whether a line of stdout reports an observation applied to the view.
bool isFaceLine(const std::string& line);
// Reads stdout until `count` more observations have been applied, each
// within 20 s of the one before, and returns their smoothed radii; throws,
// with the program's stderr, when one does not come.
std::vector<double> awaitObservations(Program& program, int count);
// With tracking off the program reports window sizes only.
void expectOnlyReshapeLines(const std::string& out);

// Waits until `window` has the keyboard focus; false if it does not get
// it within 10 s.
bool awaitFocus(XClient& x, XWindowId window);

// Each test gets its own X server and runtime folder.
class DesktopTest : public ::testing::Test {
protected:
    explicit DesktopTest(int screenWidth = 1600, int screenHeight = 1200, WindowManager manager = WindowManager::none);
    // A screen of several monitors.
    explicit DesktopTest(const std::vector<MonitorArea>& monitors, WindowManager manager = WindowManager::none);

    std::unique_ptr<Program> start(const std::string& program, const std::vector<std::string>& args = {},
                                   const std::vector<EnvChange>& env = {});
    // The program's corridor window, once it is mapped and drawn; throws
    // if it does not come.
    XWindowId corridorOf(Program& program);
    // A picture the window has shown unchanged for several ticks.
    cv::Mat steadyPicture(XWindowId window, std::chrono::milliseconds timeout = 20s);
    // The corridor comes up straight and keeps being drawn (the arrows
    // still walk the eye) while "result" never comes.
    void expectCorridorWithoutTracking(XWindowId window);
    // Holding the up arrow walks the eye into the corridor, which is
    // still drawn. The keys go to the window first given the focus, or
    // with `giveFocus` false to whichever window has it.
    void expectUpArrowWalks(XWindowId window, bool giveFocus = true);
    // Holds the up arrow, in the focused window, until it shows a view
    // plainly other than `from` (however slowly the ticks come), then
    // lets go, at the latest at the deadline.
    void walkInFrom(XWindowId window, const cv::Mat& from, std::chrono::milliseconds timeout = 20s);
    // The "result" window once it has taken the size of the frames shown
    // in it (it opens small, before the first frame); throws if it does
    // not come or never gets that size.
    XWindowId resultWindow(cv::Size frameSize);
    // With the up arrow held, the views of the walk in during 1.5 s, then
    // `release` lets go: a new view every tick, never one seen before, ten
    // at least, the deepest still a drawn corridor. walkIn gets the views
    // from startView to the deepest.
    void expectWalkIn(XWindowId window, const cv::Mat& startView, const std::function<void()>& release, WalkIn& walkIn);
    // Esc in the corridor window; expects status 0 and returns stderr.
    std::string quitWithEsc(Program& program, XWindowId corridor);
    // The same with Esc sent to whichever window has the focus.
    std::string quitWithEscWhereFocused(Program& program);

    PrivateXServer server_;
    std::unique_ptr<XClient> x_;
};

// The shipped program on a machine without a webcam: skipped where
// /dev/video0 exists.
class WithoutCameraTest : public DesktopTest {
protected:
    void SetUp() override;
};
