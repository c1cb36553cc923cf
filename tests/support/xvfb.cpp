#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/program.h"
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
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    startServer({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    if (manager == WindowManager::openbox)
        startOpenbox();
}

PrivateXServer::PrivateXServer(const std::vector<MonitorArea>& monitors, WindowManager manager)
    : config_(std::make_unique<TempDir>("velmora-xorg"))
{
    int width = 0;
    int height = 0;
    for (const MonitorArea& m : monitors) {
        width = std::max(width, m.x + m.width);
        height = std::max(height, m.y + m.height);
    }
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    // No input devices of its own (xdotool's come through XTEST), no
    // console switching: many run side by side.
    const std::string config = config_->path() + "/xorg.conf";
    std::ofstream(config) << "Section \"ServerFlags\"\n"
                             "    Option \"AutoAddDevices\" \"false\"\n"
                             "    Option \"AutoAddGPU\" \"false\"\n"
                             "    Option \"DontVTSwitch\" \"true\"\n"
                             "EndSection\n"
                             "Section \"Device\"\n"
                             "    Identifier \"dummy\"\n"
                             "    Driver \"dummy\"\n"
                             "    VideoRam 256000\n"
                             "EndSection\n"
                             "Section \"Screen\"\n"
                             "    Identifier \"screen\"\n"
                             "    Device \"dummy\"\n"
                             "    DefaultDepth 24\n"
                             "    SubSection \"Display\"\n"
                             "        Depth 24\n"
                             "        Virtual "
                          << size
                          << "\n"
                             "    EndSubSection\n"
                             "EndSection\n";
    startServer({"Xorg", "-config", config, "-logfile", config_->path() + "/xorg.log", "-nolisten", "tcp", "-noreset",
                 "-novtswitch", "-sharevts"});
    try {
        runTool("xrandr", {"--fb", std::to_string(width) + "x" + std::to_string(height)});
        // The first monitor takes the dummy output, whose own monitor it
        // replaces; the others have no output.
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const MonitorArea& m = monitors[i];
            const std::string geometry = std::to_string(m.width) + "/" + std::to_string(m.width / 4) + "x" +
                                         std::to_string(m.height) + "/" + std::to_string(m.height / 4) + "+" +
                                         std::to_string(m.x) + "+" + std::to_string(m.y);
            runTool("xrandr", {"--setmonitor", "velmora-" + std::to_string(i), geometry, i == 0 ? "DUMMY0" : "none"});
        }
        if (manager == WindowManager::openbox)
            startOpenbox();
    } catch (...) {
        endChild(pid_);
        throw;
    }
}

void PrivateXServer::startServer(const std::vector<std::string>& argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.insert(args.begin() + 1, {const_cast<char*>("-displayfd"), const_cast<char*>(fd.c_str())});
        args.push_back(nullptr);
        execvp(args[0], args.data());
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
        throw std::runtime_error(argv[0] + " did not start (are the xvfb, xserver-xorg-core and "
                                           "xserver-xorg-video-dummy packages installed?)");
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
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
