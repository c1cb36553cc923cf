// A private X server for one test process, so tests that type keys or
// read the screen never see each other's windows.
#pragma once

#include <string>
#include <sys/types.h>

// Room for both windows side by side: the corridor at (100, 100) and
// "result" at (760, 100).
constexpr int defaultScreenWidth = 1600;
constexpr int defaultScreenHeight = 1200;

// Whether a window manager runs on the server, as on a user's desktop:
// it frames each window, places it and hands out the keyboard focus.
enum class WindowManager { none, openbox };

class PrivateXServer {
public:
    // Starts Xvfb on a free display with a screen of this size and points
    // DISPLAY at it; with openbox, returns once openbox manages the screen.
    PrivateXServer(int width = defaultScreenWidth, int height = defaultScreenHeight,
                   WindowManager manager = WindowManager::none);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }

private:
    void startOpenbox();

    pid_t pid_ = -1;
    pid_t managerPid_ = -1;
    std::string display_;
};

// Qt (behind OpenCV's windows) complains on stderr when XDG_RUNTIME_DIR is
// unset, as it is for root in CI. Points it at a fresh 0700 folder.
void useFreshRuntimeDir();
