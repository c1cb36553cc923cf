// The "result" window: where it opens, how large the frame is shown in it,
// and the showing itself.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "corridor_window.h"
#include "tracking/face_circle.h"

constexpr const char* resultWindowTitle = "result";
// Between the corridor and "result": a gap beside it, and below it the
// room of a title bar as well.
constexpr int resultGapBeside = 20;
constexpr int resultGapBelow = 40;
// Beside the corridor: its right edge plus a gap, level with its top.
constexpr int resultWindowX = windowX + windowWidth + resultGapBeside;
constexpr int resultWindowY = windowY;
// Below the corridor: level with its left edge, a title bar's room under it.
constexpr int resultBelowX = windowX;
constexpr int resultBelowY = windowY + windowHeight + resultGapBelow;
static_assert(resultWindowX == 760 && resultBelowY == 620, "the places users have seen \"result\" open at");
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
    cv::Size room;  // the most any frame may be shown at there
};

// Where "result" goes, and how large it shows a frame, on a screen of this
// size. Beside the corridor where the frame fits there whole; otherwise
// beside or below it, whichever shows the frame larger, scaled down to the
// room there keeping its aspect (beside on a tie). Where that would show
// it smaller than resultMinShownSide, above or left of the corridor too,
// whichever shows it largest. Never over the corridor, however small that
// makes the frame.
ResultPlace resultWindowPlace(cv::Size frame, cv::Size screen);
// The same within one monitor, a rectangle of the screen: "result" never
// crosses its edges.
ResultPlace resultWindowPlace(cv::Size frame, cv::Rect monitor);
// The monitor that holds the most of the corridor, of the screen's
// monitors; the first where none holds any of it, the whole screen (of
// this size) where there are none.
cv::Rect corridorMonitor(const std::vector<cv::Rect>& monitors, cv::Size screen);
// A frame's size as shown in a room: whole where it fits, else scaled down
// to the room keeping its aspect; never smaller than a pixel.
cv::Size resultShownSize(cv::Size frame, cv::Size room);

// Creates "result" where it goes before the first frame is known; not
// once the user has closed it. The next frame places it again, as the
// first.
void openResultWindow();
// Closes "result" as its camera goes; the next opening places it anew.
void closeResultWindow();
// Brings up the window system "result" opens on, without a window: the
// first window brings it up otherwise, at the cost of about half a second,
// too long for the tick in which a camera comes.
void prepareResultWindow();
// Makes Qt's application for "result", once, before the image library
// would: named velmora, on X11 (xcb) and on `display` (the corridor's; Qt's
// own choice when null), its windows shown without taking the focus.
void startResultApplication(const char* display);
// Moves "result" to its place for a frame of this size, in the monitor
// that holds the corridor, in the screen's pixels whatever Qt's scale,
// and keeps the room there for the frames that follow.
void placeResultWindow(cv::Size frame);
// Shows the marked frame (face is its circle, or null) in "result", scaled
// to the room of the window's place, and serves the window's events. The
// first frame's size after each opening moves "result" to its place, and
// nothing moves it again: the user may have moved it since. A scaled-down picture gets the face's
// circle drawn again at full thickness, so that it stays as easy to see as
// on a frame shown whole. Once the user has closed "result" (the window
// manager's close) it stays closed for the run: nothing more is shown.
void showInResultWindow(const cv::Mat& marked, const FaceCircle* face);

// Serves what is waiting for "result" (paints, moves, keys), without
// waiting for more; keys typed there are dropped.
void serveResultEvents();
