// How the program's two windows meet the desktop: the WM_CLASS that lets
// docks and task bars match them to the menu entry, and the keyboard
// focus, which belongs to the corridor (keys typed into "result" are not
// the program's).
#pragma once

#include <X11/Xlib.h>

// WM_CLASS of both windows: instance and class, as the desktop entry's
// StartupWMClass names the class.
constexpr const char* windowInstance = "velmora";
constexpr const char* windowClass = "Velmora";
// After "result" opens, the ticks during which the program looks whether
// the window manager gave it the focus.
constexpr int resultFocusWatchTicks = 40;
// Ticks "result" may be up without the focus before the watch ends: a
// window manager that did not give it the focus on showing it will not,
// and a focus "result" gets later is the user's (a click on it).
constexpr int resultShownWatchTicks = 4;

// Who holds the keyboard focus, as the program sees it at a tick.
enum class FocusHolder {
    nobody,    // no window, or the root (focus follows the pointer)
    corridor,  // the corridor window
    result,    // the "result" window
    other,     // a window of another client
};

// Where the focus goes at a tick of start-up once "result" is open: now is
// who holds it, before who held it at the last tick at which "result" did
// not. "result" keeps the focus it was given on opening only long enough
// to hand it back: to another client's window the user had moved to, and
// otherwise to the corridor. FocusHolder::nobody: leave it where it is.
FocusHolder focusHandOver(FocusHolder now, FocusHolder before);

// The watch's state from "result"'s opening on.
struct FocusWatch {
    int ticksLeft = 0;
    int shownTicks = 0;  // ticks "result" has been up without the focus
    // Whatever held the focus as the program started (the terminal it was
    // started from, say): still holding it is no move of the user's.
    Window startFocus = None;
    FocusHolder lastHolder = FocusHolder::nobody;
    Window lastOther = None;  // the other client's window that last held it
};
// One look at the focus: whether "result" has been found yet (until then
// its window counts as another client's, and the tick only passes), the
// window that holds the focus, whose it is, and whether "result" is up
// (viewable).
struct FocusLook {
    bool resultFound = false;
    Window focus = None;
    FocusHolder holder = FocusHolder::nobody;
    bool resultShown = false;
};
// Starts the watch as "result" opens, the focus with `focus`, whose it is.
void focusWatchStart(FocusWatch& watch, Window focus, FocusHolder holder);
// A tick of the watch: where the focus goes (FocusHolder::other: to
// watch.lastOther; nobody: leave it). The watch ends after its one
// hand-over, once "result" has been up resultShownWatchTicks without the
// focus, or after resultFocusWatchTicks.
FocusHolder focusWatchTick(FocusWatch& watch, const FocusLook& look);

// Names the corridor window for the desktop and remembers it and its
// connection for the focus watch. Called by glInit.
void adoptCorridorWindow(Display* display, Window corridor);
// The name of the display the corridor opened (GLUT's -display or
// $DISPLAY); null before adoptCorridorWindow.
const char* desktopDisplayName();
// Notes who holds the focus and starts the focus watch for the window of
// this title; called just before "result" is created.
void resultWindowOpening(const char* title);
// A tick's look at the focus while the watch lasts: finds "result" (and
// names it for the desktop), and hands the focus on as focusHandOver says.
void watchResultFocus();
