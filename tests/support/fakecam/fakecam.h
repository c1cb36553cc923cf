// What the emulated webcam's files share (see settings.cpp for what it
// emulates and the settings it takes): the clock, the settings and the
// report, the device model, and the calls passed through.
#pragma once

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakecam {

using Nanos = long long;
constexpr Nanos nanosPerSecond = 1000000000LL;
constexpr unsigned maxBuffers = 32;

// The monotonic clock, in nanoseconds.
Nanos now();
void sleepUntil(Nanos when);

// The calls passed through.
struct Real {
    int (*open)(const char*, int, ...) = nullptr;
    int (*open64)(const char*, int, ...) = nullptr;
    int (*openat)(int, const char*, int, ...) = nullptr;
    int (*openat64)(int, const char*, int, ...) = nullptr;
    int (*close)(int) = nullptr;
    int (*stat)(const char*, struct stat*) = nullptr;
    int (*stat64)(const char*, struct stat64*) = nullptr;
    int (*fstatat)(int, const char*, struct stat*, int) = nullptr;
    int (*fstatat64)(int, const char*, struct stat64*, int) = nullptr;
    int (*ioctl)(int, unsigned long, ...) = nullptr;
    void* (*mmap)(void*, size_t, int, int, int, off_t) = nullptr;
    void* (*mmap64)(void*, size_t, int, int, int, off64_t) = nullptr;
    int (*munmap)(void*, size_t) = nullptr;
    int (*poll)(pollfd*, nfds_t, int) = nullptr;
    int (*select)(int, fd_set*, fd_set*, fd_set*, timeval*) = nullptr;
    void (*swapBuffers)(void*, unsigned long) = nullptr;
};
// Looked up once, on first use.
Real& real();

// An environment variable, or `fallback` when it is unset or empty.
std::string env(const char* name, const char* fallback = "");

struct Size {
    unsigned width;
    unsigned height;
};

struct Settings {
    std::string device = env("VELMORA_FAKECAM_DEVICE", "/dev/video0");
    std::string frames = env("VELMORA_FAKECAM_FRAMES");
    std::vector<__u32> formats;
    std::vector<Size> sizes;
    std::vector<double> rates;
    int openError = 0;
    int streamOnError = 0;
    std::string errorsWhile = env("VELMORA_FAKECAM_ERRORS_WHILE");
    std::string pluggedWhile = env("VELMORA_FAKECAM_PLUGGED_WHILE");
    long unplugFrames = -1;
    double unplugSeconds = -1;
    long stallAfter = -1;
    double stallSeconds = 0;
    std::vector<int> damaged;
    std::string report = env("VELMORA_FAKECAM_REPORT");
    bool debug = env("VELMORA_FAKECAM_DEBUG") == "1";
    double firstFrameSeconds = -1;
    bool neverSends = env("VELMORA_FAKECAM_NEVER_SENDS") == "1";
    bool stallReadyOnce = false;
    Size claimedSize{0, 0};
    std::vector<int> claimed;

    Settings();
};
const Settings& settings();
// One line of the report (VELMORA_FAKECAM_REPORT), printf-style.
void note(const char* format, ...);

struct Buffer {
    bool queued = false;
    bool done = false;
    v4l2_buffer info{};
};

struct Device {
    int flags = 0;  // of open: O_NONBLOCK
    __u32 format = settings().formats.front();
    Size size = settings().sizes.front();
    double fps = settings().rates.front();
    std::vector<Buffer> buffers;
    std::size_t bufferBytes = 0;
    std::vector<void*> mapped;   // the program's mappings of the buffers
    std::deque<unsigned> queue;  // queued, oldest first
    std::deque<unsigned> done;   // filled, oldest first
    bool streaming = false;
    bool unplugged = false;
    Nanos streamOn = 0;
    Nanos clockStart = 0;  // moved on by a stall
    long captured = 0;     // frames the camera has captured since STREAMON
    bool stalled = false;
    Nanos readyOnceAt = -1;  // when the stall's device reads ready without a frame
    std::vector<std::vector<unsigned char>> encoded;
    std::vector<int> encodedImage;
    __u32 encodedFormat = 0;
    Size encodedSize{0, 0};
    void* memory = nullptr;  // all buffers, for the camera's writes
    std::size_t memoryBytes = 0;

    Nanos period() const { return std::llround(double(nanosPerSecond) / fps); }
    std::size_t frameBytes() const { return std::size_t(size.width) * size.height * 2; }
};

// Held by every call that touches a device.
extern std::mutex lock;
std::map<int, Device>& devices();
Device* deviceOf(int fd);
bool isDevice(const char* path);
// Whether the camera is plugged in now: its device path is there.
bool pluggedIn();
// Whether the open and STREAMON errors of the settings hold now.
bool errorsHold();
// Marks the device unplugged, from `at` on.
void unplug(Device& d, Nanos at);

// The device's poll bits at `t`, playing the capture clock up to it.
short readiness(Device& d, Nanos t);
// When the device next changes by itself, or -1 for never.
Nanos nextEvent(const Device& d);
int deviceIoctl(Device& d, unsigned long request, void* arg, std::unique_lock<std::mutex>& held);
// Opens the device as a file descriptor of /dev/null; the error of
// VELMORA_FAKECAM_OPEN_ERROR instead if it is set.
int openDevice(int flags);

}  // namespace fakecam
