#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/program_process.h"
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

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path of the first file in `folder` whose name starts with `prefix`.
std::string firstFileStartingWith(const std::string& folder, const std::string& prefix)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return "";
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (std::string(entry->d_name).rfind(prefix, 0) == 0) {
            found = folder + "/" + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// With `ownGroup`, in a process group of its own, so that what it starts
// (a bus and its daemons) can be ended with it.
pid_t startSilently(const char* program, const std::vector<const char*>& args, bool ownGroup = false)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (ownGroup)
            setpgid(0, 0);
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
    if (ownGroup)
        setpgid(pid, pid);
    return pid;
}

Window parentOf(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree(children);
    return parent;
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
    if (manager == WindowManager::mutterWayland) {
        startMutterWayland(width, height);
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    startServer({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    if (manager == WindowManager::openbox)
        startOpenbox();
    if (manager == WindowManager::xfwm4)
        startXfwm4();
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
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error(argv[0] + " did not start (are the xvfb, xserver-xorg-core and "
                                           "xserver-xorg-video-dummy packages installed?)");
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

void PrivateXServer::startMutterWayland(int width, int height)
{
    // The compositor's sockets and Xwayland's authority file go into the
    // runtime folder; mutter needs a session bus, its own.
    useFreshRuntimeDir();
    static const TempDir logDir("velmora-mutter");
    const std::string log = logDir.path() + "/mutter.log";
    const std::string waylandName = "velmora-wayland-" + std::to_string(getpid());
    const std::string monitor = std::to_string(width) + "x" + std::to_string(height);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execlp("dbus-run-session", "dbus-run-session", "--", "mutter", "--headless", "--wayland", "--wayland-display",
               waylandName.c_str(), "--virtual-monitor", monitor.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid_, pid_);
    managerPid_ = -1;
    // mutter names the X display it made for its Xwayland in its log.
    const std::string marker = "Using public X11 display :";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string number;
    while (number.empty() && std::chrono::steady_clock::now() < deadline && waitpid(pid_, nullptr, WNOHANG) == 0) {
        const std::string text = readFile(log);
        const std::size_t at = text.find(marker);
        if (at != std::string::npos) {
            std::size_t end = at + marker.size();
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0)
                ++end;
            number = text.substr(at + marker.size(), end - at - marker.size());
        }
        if (number.empty())
            usleep(50 * 1000);
    }
    if (number.empty())
        throw std::runtime_error("mutter did not start (are the mutter, xwayland and dbus-daemon packages installed?)");
    display_ = ":" + number;
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("WAYLAND_DISPLAY", waylandName.c_str(), 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    // Xwayland takes only clients that show its authority file's cookie.
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string auth = firstFileStartingWith(runtime, ".mutter-Xwaylandauth.");
        if (!auth.empty()) {
            setenv("XAUTHORITY", auth.c_str(), 1);
            Display* display = XOpenDisplay(display_.c_str());
            if (display != nullptr) {
                XCloseDisplay(display);
                return;
            }
        }
        usleep(50 * 1000);
    }
    throw std::runtime_error("mutter's Xwayland on " + display_ + " takes no client");
}

void PrivateXServer::kill(int signal)
{
    ::kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void PrivateXServer::startOpenbox()
{
    // Its own configuration only: the user's and the system's autostart
    // would start other clients.
    managerPid_ = startSilently("openbox", {"--config-file", "/etc/xdg/openbox/rc.xml"});
    awaitManager("openbox");
}

void PrivateXServer::startXfwm4()
{
    // Its settings come from xfconfd, on a session bus of its own; the
    // compositor off, as Xvfb has no GL to composite with.
    managerPid_ = startSilently("dbus-run-session",
                                {"--", "sh", "-c",
                                 "xfconf-query -c xfwm4 -p /general/prevent_focus_stealing -n -t bool -s true && "
                                 "exec xfwm4 --compositor=off"},
                                true);
    awaitManager("xfwm4");
}

void PrivateXServer::awaitManager(const char* name)
{
    Display* display = XOpenDisplay(display_.c_str());
    if (display == nullptr)
        throw std::runtime_error("cannot connect to " + display_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool running = false;
    while (!(running = managerRunning(display)) && std::chrono::steady_clock::now() < deadline &&
           waitpid(managerPid_, nullptr, WNOHANG) == 0)
        usleep(20 * 1000);
    // It names itself on the root before its event loop runs, and a window
    // mapped meanwhile can be lost (never managed, never shown): wait until
    // it frames a window of ours, asking again for the map until it does.
    bool framing = false;
    if (running) {
        const Window root = DefaultRootWindow(display);
        const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
        while (!(framing = parentOf(display, probe) != root) && std::chrono::steady_clock::now() < deadline) {
            XMapWindow(display, probe);
            XSync(display, False);
            usleep(20 * 1000);
        }
        XDestroyWindow(display, probe);
        XSync(display, False);
    }
    XCloseDisplay(display);
    if (!running || !framing)
        throw std::runtime_error(std::string(name) + " did not take the screen (is the " + name +
                                 " package installed?)");
}

PrivateXServer::~PrivateXServer()
{
    // A manager under its own bus: the whole group goes.
    if (managerPid_ > 0) {
        if (getpgid(managerPid_) == managerPid_)
            ::kill(-managerPid_, SIGTERM);
        endChild(managerPid_);
    }
    // mutter under its bus: the whole group goes.
    if (pid_ > 0 && getpgid(pid_) == pid_)
        ::kill(-pid_, SIGTERM);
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
