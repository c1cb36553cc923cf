// Looking at and typing into another program's windows on the test's
// private X server: find a window by its title, read its place, size and
// pixels, give it the focus and press keys (through xdotool, as a user's
// keyboard would).
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

using XWindowId = unsigned long;

// As xwininfo reports it: the absolute upper-left corner and the size.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};
std::ostream& operator<<(std::ostream& out, const WindowGeometry& g);

// A connection to the X server named by DISPLAY.
class XClient {
public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // Windows whose title (WM_NAME or _NET_WM_NAME) is exactly `title`;
    // only mapped, viewable ones unless `viewableOnly` is false.
    std::vector<XWindowId> windowsTitled(const std::string& title, bool viewableOnly = true);
    // The one viewable window titled `title`, polled for until `timeout`.
    std::optional<XWindowId> waitForWindow(const std::string& title, std::chrono::milliseconds timeout);

    WindowGeometry geometry(XWindowId window);
    // The window that has the keyboard focus (XGetInputFocus): 0 for none,
    // 1 while it follows the pointer.
    XWindowId focused();
    // The window's pixels as 8-bit BGR, rows top down. Empty if the
    // window went away.
    cv::Mat capture(XWindowId window);
    // Asks the window's client to close it, as a window manager's close
    // button does: a WM_PROTOCOLS message carrying WM_DELETE_WINDOW.
    void askToClose(XWindowId window);
    // Destroys another client's window, as any client may (XDestroyWindow).
    void destroy(XWindowId window);

private:
    struct _XDisplay* display_ = nullptr;
};

// Destroys the window through xdotool (windowclose), as a user's tool would.
void closeWindow(XWindowId window);

// Keys by X keysym name ("Up", "Escape", "e"), through xdotool, to the
// window that has the focus.
void focusWindow(XWindowId window);
// Makes the window the active one through the window manager, as a
// user's click on it would (xdotool windowactivate).
void activateWindow(XWindowId window);
// Minimises (iconifies) the window through the window manager, as a
// user's click on its minimise button would (xdotool windowminimize).
void minimiseWindow(XWindowId window);
void pressKey(const std::string& key);
// Several keys go down (or up) in one go, with no delay between them.
void keysDown(const std::vector<std::string>& keys);
void keysUp(const std::vector<std::string>& keys);
// One key going down or up.
struct KeyStroke {
    std::string key;
    bool down = true;
};
// Strokes in the order given, in one go, with no delay between them.
void keyStrokes(const std::vector<KeyStroke>& strokes);
// Gives the window a new size, as another client may (xdotool windowsize).
void resizeWindow(XWindowId window, int width, int height);
// Moves the window, as a user dragging it would (xdotool windowmove).
void moveWindow(XWindowId window, int x, int y);
