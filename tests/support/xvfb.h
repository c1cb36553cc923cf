// A private X server for one test process, so tests that type keys or
// read the screen never see each other's windows.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class TempDir;

// Room for both windows side by side: the corridor at (100, 100) and
// "result" at (760, 100).
constexpr int defaultScreenWidth = 1600;
constexpr int defaultScreenHeight = 1200;

// Whether a window manager runs on the server, as on a user's desktop:
// it frames each window, places it and hands out the keyboard focus.
// mutterWayland is GNOME's session on Wayland instead of Xvfb: mutter,
// headless, as the Wayland compositor, and its Xwayland as the X server
// (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY and XAUTHORITY set too).
// xfwm4 is Xfce's, with its focus-stealing prevention on.
enum class WindowManager { none, openbox, mutterWayland, xfwm4 };

// One monitor of a screen: its rectangle, in the screen's pixels.
struct MonitorArea {
    int x;
    int y;
    int width;
    int height;
};

class PrivateXServer {
public:
    // Starts Xvfb on a free display with a screen of this size and points
    // DISPLAY at it; with openbox, returns once openbox manages the screen.
    PrivateXServer(int width = defaultScreenWidth, int height = defaultScreenHeight,
                   WindowManager manager = WindowManager::none);
    // A screen of these monitors, as RandR reports them. Xvfb keeps none
    // but its one, so this is Xorg with its dummy driver, a screen just
    // large enough to hold them, the monitors set through xrandr.
    explicit PrivateXServer(const std::vector<MonitorArea>& monitors, WindowManager manager = WindowManager::none);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }
    // Sends `signal` to the X server (Xvfb) and waits until it has ended.
    void kill(int signal);

private:
    // Starts the server (argv[0] first) with -displayfd and its number.
    void startServer(const std::vector<std::string>& argv);
    void startOpenbox();
    void startMutterWayland(int width, int height);
    void startXfwm4();
    void awaitManager(const char* name);

    std::unique_ptr<TempDir> config_;  // Xorg's configuration and log

    pid_t pid_ = -1;
    pid_t managerPid_ = -1;
    std::string display_;
};

// Qt (behind OpenCV's windows) complains on stderr when XDG_RUNTIME_DIR is
// unset, as it is for root in CI. Points it at a fresh 0700 folder.
void useFreshRuntimeDir();
