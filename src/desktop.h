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

// Names the corridor window for the desktop and remembers it and its
// connection for the focus watch. Called by glInit.
void adoptCorridorWindow(Display* display, Window corridor);
// Notes who holds the focus and starts the focus watch for the window of
// this title; called just before "result" is created.
void resultWindowOpening(const char* title);
// A tick's look at the focus while the watch lasts: finds "result" (and
// names it for the desktop), and hands the focus on as focusHandOver says.
void watchResultFocus();
