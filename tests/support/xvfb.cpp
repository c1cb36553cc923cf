#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

namespace {
// Ends a child: SIGTERM, then SIGKILL if it sits that out for 2 s.
void endChild(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 40; ++waited) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

pid_t startSilently(const char* program, const std::vector<const char*>& args)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const char* a : args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execvp(program, argv.data());
        _exit(127);
    }
    return pid;
}

// A window manager that has taken the screen says so on the root window
// (_NET_SUPPORTING_WM_CHECK, in EWMH).
bool managerRunning(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                       &after, &data);
    if (data != nullptr)
        XFree(data);
    return count == 1;
}
}  // namespace

PrivateXServer::PrivateXServer(int width, int height, WindowManager manager)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    if (manager == WindowManager::openbox)
        startOpenbox();
}

void PrivateXServer::startOpenbox()
{
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr)
        throw std::runtime_error("cannot connect to " + display_);
    // Its own configuration only: the user's and the system's autostart
    // would start other clients.
    managerPid_ = startSilently("openbox", {"--config-file", "/etc/xdg/openbox/rc.xml"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool running = false;
    while (!(running = managerRunning(display)) && std::chrono::steady_clock::now() < deadline &&
           waitpid(managerPid_, nullptr, WNOHANG) == 0)
        usleep(20 * 1000);
    XCloseDisplay(display);
    if (!running)
        throw std::runtime_error("openbox did not take the screen (is the openbox package installed?)");
}

PrivateXServer::~PrivateXServer()
{
    if (managerPid_ > 0)
        endChild(managerPid_);
    // Xvfb now and then sits out a SIGTERM at shutdown; do not wait for it.
    if (pid_ > 0)
        endChild(pid_);
}

void useFreshRuntimeDir()
{
    // Made once, removed at exit by this process only: a forked death-test
    // child must not take the parent's folder with it.
    static const TempDir runtimeDir("velmora-xdg");
    static const bool set = setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1) == 0;
    (void)set;
}
