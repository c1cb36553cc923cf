// The "result" window: where it opens, how large the frame is shown in it,
// and the showing itself.
#pragma once

#include <opencv2/core.hpp>

#include "tracking/face_circle.h"

constexpr const char* resultWindow = "result";
// Beside the corridor: its right edge plus a gap, level with its top.
constexpr int resultWindowX = 760;
constexpr int resultWindowY = 100;
// Below the corridor: level with its left edge, a title bar's room under it.
constexpr int resultBelowX = 100;
constexpr int resultBelowY = 620;
// Kept free at the screen's right and bottom edges for the frame a window
// manager adds round "result".
constexpr int resultFrameAllowance = 32;
// A frame shown smaller than this on either side is no longer worth the
// corridor's room: "result" then goes where the frame fits whole.
constexpr int resultMinShownSide = 64;

struct ResultPlace {
    cv::Point at;    // upper-left corner of the window
    cv::Size shown;  // the frame's size as shown, at most the frame's own
    bool operator==(const ResultPlace& o) const { return at == o.at && shown == o.shown; }
};

// Where "result" goes, and how large it shows a frame, on a screen of this
// size. Beside the corridor where the frame fits there whole; otherwise
// beside or below it, whichever shows the frame larger, scaled down to the
// room there keeping its aspect (beside on a tie). Never over the corridor,
// unless the screen is so small that a frame scaled down would show
// smaller than resultMinShownSide either way: then whole, moved left (or up) just so far
// that it ends at the screen's edge, never past its left (or top) edge.
ResultPlace resultWindowPlace(cv::Size frame, cv::Size screen);

// Creates "result" where it goes before the first frame is known.
void openResultWindow();
// Makes Qt's application for "result", once, before the image library
// would: named velmora, on X11 (xcb) and on `display` (the corridor's; Qt's
// own choice when null), its windows shown without taking the focus.
void startResultApplication(const char* display);
// Shows the marked frame (face is its circle, or null) in "result" at the
// scale chosen for the first frame, and serves the window's events. The
// first frame's size moves "result" to its place, once and never again:
// the user may have moved it since. A scaled-down picture gets the face's
// circle drawn again at full thickness, so that it stays as easy to see as
// on a frame shown whole.
void showInResultWindow(const cv::Mat& marked, const FaceCircle* face);

// Serves what is waiting for "result" (paints, moves, keys), without
// waiting for more; keys typed there are dropped.
void serveResultEvents();
