// A USB (UVC) webcam at the V4L2 interface, for tests and benchmarks, with
// no kernel module: a shared library loaded with LD_PRELOAD that answers
// open, ioctl, mmap and munmap, close, poll and select for one device
// path and passes every other call through untouched.
//
// It plays a UVC driver: YUYV and MJPG formats from a list of frame sizes
// (requests are adjusted to the nearest), frame intervals through
// S_PARM/G_PARM, memory-mapped buffers (REQBUFS, QUERYBUF, QBUF, DQBUF,
// STREAMON, STREAMOFF). Its capture clock needs no thread: whenever the
// program looks (DQBUF, poll, select), every frame period that has
// passed since STREAMON is played in order, each filling the oldest
// queued buffer, stamped with that period's instant on the monotonic
// clock; a frame that finds no queued buffer is dropped, as a UVC camera
// drops it. Blocking calls sleep until the next period.
//
// Environment (all optional):
//   VELMORA_FAKECAM_DEVICE   the device path (default /dev/video0)
//   VELMORA_FAKECAM_FRAMES   an image file, or an image-sequence pattern
//                            with a printf number (frames/%03d.png, from 0);
//                            one image per captured frame, looping. The
//                            images are scaled to cover the frame size and
//                            cut to it. Unset: plain grey frames.
//   VELMORA_FAKECAM_FORMATS  formats offered, in order: YUYV,MJPG (default YUYV)
//   VELMORA_FAKECAM_SIZES    frame sizes offered, first is the default
//                            (default 640x480)
//   VELMORA_FAKECAM_FPS      frame rates offered, first is the default;
//                            decimals allowed (default 30)
//   VELMORA_FAKECAM_OPEN_ERROR      EBUSY or EACCES: opening the device fails so
//   VELMORA_FAKECAM_UNPLUG_FRAMES   unplugged once N frames were captured
//   VELMORA_FAKECAM_UNPLUG_SECONDS  unplugged T seconds after STREAMON; then every
//                            ioctl fails with ENODEV and poll and select
//                            report an error on the device, as the kernel does
//   VELMORA_FAKECAM_STALL    N:S, after N frames no frame for S seconds
//   VELMORA_FAKECAM_DAMAGED  image numbers of the sequence (0,3,...) whose MJPG
//                            frames are sent cut short
//   VELMORA_FAKECAM_CLAIMED_SIZE  WxH:N,M,... the MJPG frames of image numbers
//                            N, M, ... have headers that claim W x H (up to
//                            65535 x 65535), their data left as it is
//   VELMORA_FAKECAM_REPORT   a file that gets one line per event, times in
//                            nanoseconds of the monotonic clock:
//                              streamon T PERIOD_NS
//                              dequeue SEQUENCE CAPTURE_T DEQUEUE_T IMAGE
//                              drop SEQUENCE CAPTURE_T IMAGE
//                              unplug T
//                              stall FROM UNTIL
//                              swap T        (each glXSwapBuffers that returned)
//                              wait TIMEOUT  (each poll or select of the device that
//                                            may wait, -1 for no limit, and each
//                                            DQBUF that waits for a frame)
//                              idle T        (a poll or select returned with
//                                             the device not ready)
//   VELMORA_FAKECAM_DEBUG    1: ioctls it does not know are named on stderr
//   VELMORA_FAKECAM_FIRST_FRAME_SECONDS  T: the first frame is captured T seconds
//                            after STREAMON, the rest at the rate after it
//   VELMORA_FAKECAM_NEVER_SENDS  1: streams, but never captures a frame
//   VELMORA_FAKECAM_STALL_READY_ONCE  N:S, a stall as VELMORA_FAKECAM_STALL whose
//                            device reads as ready once when it begins,
//                            without a frame, as a stalled camera's may
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <numeric>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using Nanos = long long;
// Times in this code are signed nanoseconds on one clock, so they can be added and compared
// directly. A negative Nanos stands for no limit or no event.
constexpr Nanos nanosPerSecond = 1000000000LL;
constexpr unsigned maxBuffers = 32;

// Reads the monotonic clock, the same one the buffers' timestamp flag announces, so a program can
// compare a frame's timestamp with its own reading of that clock.
Nanos now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Nanos(t.tv_sec) * nanosPerSecond + t.tv_nsec;
}

// Sleeps to an absolute instant rather than for a length of time. A signal that interrupts the
// sleep just restarts it with the same target, so it does not grow longer, and an instant already
// past returns at once.
void sleepUntil(Nanos when)
{
    timespec t{static_cast<time_t>(when / nanosPerSecond), static_cast<long>(when % nanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// Finds the next definition of a symbol after this library in the search order, which is the one
// the program would have reached without the preload. The result is null when no later library
// defines the name.
template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The calls passed through.
struct Real {
    int (*open)(const char*, int, ...) = next<int (*)(const char*, int, ...)>("open");
    int (*open64)(const char*, int, ...) = next<int (*)(const char*, int, ...)>("open64");
    int (*openat)(int, const char*, int, ...) = next<int (*)(int, const char*, int, ...)>("openat");
    int (*openat64)(int, const char*, int, ...) = next<int (*)(int, const char*, int, ...)>("openat64");
    int (*close)(int) = next<int (*)(int)>("close");
    int (*ioctl)(int, unsigned long, ...) = next<int (*)(int, unsigned long, ...)>("ioctl");
    void* (*mmap)(void*, size_t, int, int, int, off_t) = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    void* (*mmap64)(void*, size_t, int, int, int,
                    off64_t) = next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
    int (*munmap)(void*, size_t) = next<int (*)(void*, size_t)>("munmap");
    int (*poll)(pollfd*, nfds_t, int) = next<int (*)(pollfd*, nfds_t, int)>("poll");
    int (*select)(int, fd_set*, fd_set*, fd_set*,
                  timeval*) = next<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)>("select");
    // Null when no library after this one provides it, as in a program without OpenGL;
    // glXSwapBuffers checks for that before calling.
    void (*swapBuffers)(void*, unsigned long) = next<void (*)(void*, unsigned long)>("glXSwapBuffers");
};

// Looks the pointers up on first use. Other libraries may call open or close while they are being
// loaded, before this library's own globals are set up, and a function-local static works even
// then.
Real& real()
{
    static Real r;
    return r;
}

// Treats a variable that is set but empty like one that is not set, so both give the fallback.
std::string env(const char* name, const char* fallback = "")
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

// Cuts a list at each separator and leaves out empty parts: "0,,3," gives "0" and "3", and an
// empty string gives no parts. Callers thus need no check for stray commas.
std::vector<std::string> split(const std::string& s, char by)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the size when the text ends in a separator; find then returns npos and the
    // loop ends after one more empty part.
    while (start <= s.size()) {
        const std::size_t end = s.find(by, start);
        const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

struct Size {
    unsigned width;
    unsigned height;
};

// A frame rate as the interval UVC reports: 100 ns units over 10^7.
v4l2_fract intervalOf(double fps)
{
    // Rounded to whole 100 ns units and then reduced: 30 fps gives 333333/10000000, 25 fps gives
    // 400000/10000000, which becomes 1/25. A program therefore reads back 30 fps as very slightly
    // more than 30.
    unsigned num = static_cast<unsigned>(std::lround(1e7 / fps));
    unsigned den = 10000000;
    const unsigned g = std::gcd(num, den);
    return v4l2_fract{num / g, den / g};
}

// Everything read from the environment, parsed once. After construction formats, sizes and rates
// each hold at least one entry; Device's defaults, adjust and S_PARM take the front or the nearest
// entry without checking for an empty list.
struct Settings {
    std::string device = env("VELMORA_FAKECAM_DEVICE", "/dev/video0");
    std::string frames = env("VELMORA_FAKECAM_FRAMES");
    std::vector<__u32> formats;
    std::vector<Size> sizes;
    std::vector<double> rates;
    int openError = 0;
    // Negative means off, here and for the other limits that start at -1. Zero is a real setting:
    // the device is unplugged at the instant its first frame would have come.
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

    Settings()
    {
        // A name other than MJPG counts as YUYV, so each listed name adds one entry.
        for (const std::string& f : split(env("VELMORA_FAKECAM_FORMATS", "YUYV"), ','))
            formats.push_back(f == "MJPG" ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV);
        // Entries that do not parse as WxH, or that have a zero side, are left out; the default
        // below steps in only if none remain.
        for (const std::string& s : split(env("VELMORA_FAKECAM_SIZES", "640x480"), ',')) {
            Size size{};
            if (std::sscanf(s.c_str(), "%ux%u", &size.width, &size.height) == 2 && size.width > 0 && size.height > 0)
                sizes.push_back(size);
        }
        // Rates of zero or less are left out, as is text that atof reads as zero, because a rate
        // is later divided by.
        for (const std::string& r : split(env("VELMORA_FAKECAM_FPS", "30"), ','))
            if (std::atof(r.c_str()) > 0)
                rates.push_back(std::atof(r.c_str()));
        if (formats.empty())
            formats.push_back(V4L2_PIX_FMT_YUYV);
        if (sizes.empty())
            sizes.push_back(Size{640, 480});
        if (rates.empty())
            rates.push_back(30);
        const std::string error = env("VELMORA_FAKECAM_OPEN_ERROR");
        // Any other value leaves 0, with which openDevice goes ahead normally.
        openError = error == "EBUSY" ? EBUSY : error == "EACCES" ? EACCES : 0;
        if (!env("VELMORA_FAKECAM_UNPLUG_FRAMES").empty())
            unplugFrames = std::atol(env("VELMORA_FAKECAM_UNPLUG_FRAMES").c_str());
        if (!env("VELMORA_FAKECAM_UNPLUG_SECONDS").empty())
            unplugSeconds = std::atof(env("VELMORA_FAKECAM_UNPLUG_SECONDS").c_str());
        const std::string stall = env("VELMORA_FAKECAM_STALL");
        // Both numbers are needed. sscanf may have stored the first one before failing on the
        // second, so stallAfter is set back to off.
        if (std::sscanf(stall.c_str(), "%ld:%lf", &stallAfter, &stallSeconds) != 2)
            stallAfter = -1;
        for (const std::string& d : split(env("VELMORA_FAKECAM_DAMAGED"), ','))
            damaged.push_back(std::atoi(d.c_str()));
        if (!env("VELMORA_FAKECAM_FIRST_FRAME_SECONDS").empty())
            firstFrameSeconds = std::atof(env("VELMORA_FAKECAM_FIRST_FRAME_SECONDS").c_str());
        const std::string readyOnce = env("VELMORA_FAKECAM_STALL_READY_ONCE");
        // Parsed into the same two fields as the plain stall and after it, so this one wins when
        // both are given. When it is not set, sscanf stores nothing and the plain stall stays in
        // force.
        stallReadyOnce = std::sscanf(readyOnce.c_str(), "%ld:%lf", &stallAfter, &stallSeconds) == 2;
        const std::string claim = env("VELMORA_FAKECAM_CLAIMED_SIZE");
        const std::size_t colon = claim.find(':');
        if (colon != std::string::npos &&
            std::sscanf(claim.c_str(), "%ux%u", &claimedSize.width, &claimedSize.height) == 2)
            for (const std::string& n : split(claim.substr(colon + 1), ','))
                claimed.push_back(std::atoi(n.c_str()));
    }
};

// Built on the first call and constant from then on, so changes the program makes to its
// environment later have no effect.
const Settings& settings()
{
    static const auto* s = new Settings;  // lives to the end of the process: opens come until then
    return *s;
}

// Adds one formatted line to the report, or does nothing when no report is asked for. The file is
// opened at the first event and stays open.
void note(const char* format, ...)
{
    // -2 means not tried yet, -1 means no report or a failed open. The file is tried once, so a
    // path that cannot be opened does not cost a system call per event.
    static int fd = -2;
    if (fd == -2)
        fd = settings().report.empty()
                 ? -1
                 : real().open(settings().report.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole line would have had, so the count is limited to what
    // fits in the array. The line goes out in one write rather than in pieces.
    if (n > 0)
        (void)!write(fd, line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

// The source images, once, as the program would see them straight.
const std::vector<cv::Mat>& sourceImages()
{
    // Loaded on first use, which is the first STREAMON that has to encode, so opening or querying
    // the device reads no images.
    static const std::vector<cv::Mat> images = [] {
        std::vector<cv::Mat> list;
        const std::string& pattern = settings().frames;
        if (pattern.find('%') == std::string::npos) {
            if (!pattern.empty())
                list.push_back(cv::imread(pattern, cv::IMREAD_COLOR));
        } else {
            // Numbers run up from 0 and the first one that cannot be read ends the sequence; a gap
            // in the numbering hides the images after it.
            for (int i = 0;; ++i) {
                char path[4096];
                std::snprintf(path, sizeof path, pattern.c_str(), i);
                cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
                if (image.empty())
                    break;
                list.push_back(image);
            }
        }
        // A single image that could not be read is still in the list at this point. Without this
        // step its zero size would be divided by in fitted.
        list.erase(std::remove_if(list.begin(), list.end(), [](const cv::Mat& m) { return m.empty(); }), list.end());
        // Keeps the list from being empty, which advance relies on when it takes the frame number
        // modulo the number of images. Mat takes rows before columns, so this is 640 wide and 480
        // high.
        if (list.empty())
            list.emplace_back(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        return list;
    }();
    return images;
}

// Scaled to cover the frame, the overhang cut off evenly.
cv::Mat fitted(const cv::Mat& image, Size size)
{
    // The larger ratio is what makes the image cover the frame. For a 1920x1080 image and a
    // 640x480 frame the ratios are 0.333 and 0.444; 0.444 gives 853x480, and the cut then starts
    // at x = 106.
    const double scale = std::max(double(size.width) / image.cols, double(size.height) / image.rows);
    cv::Mat scaled;
    // The sides are rounded, so each is held to at least the frame's own size; one pixel less
    // would put the cut outside the image, which OpenCV refuses.
    cv::resize(image, scaled,
               cv::Size(std::max<int>(size.width, std::lround(image.cols * scale)),
                        std::max<int>(size.height, std::lround(image.rows * scale))),
               0, 0, cv::INTER_AREA);
    const cv::Rect cut((scaled.cols - int(size.width)) / 2, (scaled.rows - int(size.height)) / 2, int(size.width),
                       int(size.height));
    // The clone gives the cut its own rows without gaps and lets go of the larger scaled image.
    return scaled(cut).clone();
}

// BT.601 studio range, two pixels per four bytes: Y0 U Y1 V.
std::vector<unsigned char> toYuyv(const cv::Mat& bgr)
{
    // Two bytes per pixel, exactly Device::frameBytes for the same size, so a converted frame
    // fills one buffer.
    std::vector<unsigned char> out(bgr.total() * 2);
    unsigned char* o = out.data();
    for (int y = 0; y < bgr.rows; ++y) {
        const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x + 1 < bgr.cols; x += 2) {
            int ys[2];
            int us = 0;
            int vs = 0;
            for (int k = 0; k < 2; ++k) {
                const int b = row[x + k][0];
                const int g = row[x + k][1];
                const int r = row[x + k][2];
                // Fixed-point weights over 256, with 128 added to round. Black gives 16, white
                // gives (220 * 255 + 128) / 256 + 16 = 235 and mid grey 128 gives 126.
                ys[k] = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
                // The two pixels of a pair share one U and one V, so both are summed here and
                // halved when written. Grey pixels give 128 for each.
                us += ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
                vs += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
            }
            *o++ = static_cast<unsigned char>(ys[0]);
            *o++ = static_cast<unsigned char>(us / 2);
            *o++ = static_cast<unsigned char>(ys[1]);
            *o++ = static_cast<unsigned char>(vs / 2);
        }
    }
    return out;
}

// One buffer as the driver sees it. It is in one of three states: queued for the camera, done and
// waiting for DQBUF, or with the program when both flags are false. The two flags are not set
// together.
struct Buffer {
    bool queued = false;
    bool done = false;
    // The lasting description of the buffer. Its flags are not kept here; fillBuffer works them
    // out whenever a copy goes to the program.
    v4l2_buffer info{};
};

// The state behind one open descriptor. Each open gets its own with the default format, size and
// rate, so two opens of the path do not share settings, buffers or a stream.
struct Device {
    int flags = 0;  // of open: O_NONBLOCK
    __u32 format = settings().formats.front();
    Size size = settings().sizes.front();
    double fps = settings().rates.front();
    std::vector<Buffer> buffers;
    std::size_t bufferBytes = 0;
    // While this is not empty, REQBUFS is refused, so the buffers cannot be replaced under a
    // program that still has them mapped.
    std::vector<void*> mapped;   // the program's mappings of the buffers
    // Holds indexes into buffers. An index is here exactly while that buffer's queued flag is set,
    // and in done while its done flag is set.
    std::deque<unsigned> queue;  // queued, oldest first
    std::deque<unsigned> done;   // filled, oldest first
    bool streaming = false;
    bool unplugged = false;
    Nanos streamOn = 0;
    // Frame k, counted from 0, is due at clockStart + (k + 1) * period. A stall or a delayed first
    // frame moves this value, while streamOn stays put for the unplug timer.
    Nanos clockStart = 0;  // moved on by a stall
    long captured = 0;     // frames the camera has captured since STREAMON
    bool stalled = false;
    Nanos readyOnceAt = -1;  // when the stall's device reads ready without a frame
    // One ready-made frame per source image, so playing a frame costs only a copy. The format and
    // size below say what it was made for.
    std::vector<std::vector<unsigned char>> encoded;
    std::vector<int> encodedImage;
    __u32 encodedFormat = 0;
    Size encodedSize{0, 0};
    void* memory = nullptr;  // all buffers, for the camera's writes
    std::size_t memoryBytes = 0;

    // Rounded to whole nanoseconds: 33333333 at 30 fps. Due times are multiples of it from
    // clockStart, so looking late does not shift later frames.
    Nanos period() const { return std::llround(double(nanosPerSecond) / fps); }
    // The exact size of a YUYV frame and the upper limit for an MJPG one.
    std::size_t frameBytes() const { return std::size_t(size.width) * size.height * 2; }
};

// Guards the device map and everything in each Device. It is not recursive, so code that holds it
// uses real() for mmap and munmap, and it is let go before sleeping or waiting.
std::mutex lock;
std::map<int, Device>& devices()
{
    static auto* d = new std::map<int, Device>;  // lives to the end of the process
    return *d;
}

// Null for a descriptor that is not the camera's, which is how each call decides between answering
// and passing through. Call it with the lock held.
Device* deviceOf(int fd)
{
    auto it = devices().find(fd);
    return it == devices().end() ? nullptr : &it->second;
}

// Compares the path as text, so the same device reached by a symbolic link or a relative path is
// passed through.
bool isDevice(const char* path)
{
    return path != nullptr && settings().device == path;
}

// The frame header (SOF0: marker, length, precision, then height and
// width, big-endian) rewritten to claim `size`, as bits flipped there do.
void claimSize(std::vector<unsigned char>& jpeg, Size size)
{
    // Takes the first FF C0 and changes four bytes after it, leaving the length alone. A height of
    // 480 becomes 01 E0. The bound leaves room for all nine bytes, and data without the marker
    // stays as it is.
    for (std::size_t at = 0; at + 9 <= jpeg.size(); ++at) {
        if (jpeg[at] != 0xff || jpeg[at + 1] != 0xc0)
            continue;
        jpeg[at + 5] = static_cast<unsigned char>(size.height >> 8);
        jpeg[at + 6] = static_cast<unsigned char>(size.height & 0xff);
        jpeg[at + 7] = static_cast<unsigned char>(size.width >> 8);
        jpeg[at + 8] = static_cast<unsigned char>(size.width & 0xff);
        return;
    }
}

// Makes every source image ready in the current format and size. STREAMON calls it, and a restart
// with the same format and size reuses the earlier work.
void encode(Device& d)
{
    // encodedFormat starts at 0, which no offered format equals, so the first call does encode.
    if (d.encodedFormat == d.format && d.encodedSize.width == d.size.width && d.encodedSize.height == d.size.height)
        return;
    d.encoded.clear();
    const std::vector<cv::Mat>& images = sourceImages();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const cv::Mat frame = fitted(images[i], d.size);
        if (d.format == V4L2_PIX_FMT_YUYV) {
            d.encoded.push_back(toYuyv(frame));
            continue;
        }
        std::vector<unsigned char> jpeg;
        cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
        const std::vector<int>& damaged = settings().damaged;
        // Matched against the image's place in the sequence, not the frame number, so a damaged
        // image comes back damaged each time the sequence loops.
        if (std::find(damaged.begin(), damaged.end(), int(i)) != damaged.end())
            jpeg.resize(jpeg.size() / 2);  // cut short, as a frame that lost its tail on the bus
        const std::vector<int>& claimed = settings().claimed;
        if (std::find(claimed.begin(), claimed.end(), int(i)) != claimed.end())
            claimSize(jpeg, settings().claimedSize);
        // A buffer has room for frameBytes, and advance copies a frame without checking its
        // length. This limit keeps an MJPG frame that came out larger from running into the next
        // buffer.
        jpeg.resize(std::min(jpeg.size(), d.frameBytes()));
        d.encoded.push_back(std::move(jpeg));
    }
    d.encodedFormat = d.format;
    d.encodedSize = d.size;
}

// Marks the device as gone and reports it once. Nothing clears the mark; a new open starts with a
// fresh Device.
void unplug(Device& d, Nanos at)
{
    if (d.unplugged)
        return;
    d.unplugged = true;
    note("unplug %lld\n", at);
}

// Plays every frame period that has passed by `t`.
void advance(Device& d, Nanos t)
{
    if (!d.streaming || d.unplugged)
        return;
    const Settings& s = settings();
    // The event is reported at its configured instant, not at the moment the program happened to
    // look. The check stands before neverSends so a camera that sends nothing can still be
    // unplugged.
    if (s.unplugSeconds >= 0 && t >= d.streamOn + Nanos(s.unplugSeconds * nanosPerSecond)) {
        unplug(d, d.streamOn + Nanos(s.unplugSeconds * nanosPerSecond));
        return;
    }
    if (s.neverSends)
        return;
    for (;;) {
        // Tried before each frame, so the stall starts right after frame N - 1. captured stays at
        // N until the stall is over; without the stalled flag each further look would push the
        // clock on again.
        if (s.stallAfter >= 0 && !d.stalled && d.captured == s.stallAfter) {
            d.stalled = true;
            // Taken before the clock moves: the stall runs from when the next frame was due to
            // when it will now come. With N = 2 and S = 1, frames come at 1 and 2 periods, the
            // stall starts at 3 and the third frame comes one second after that.
            const Nanos from = d.clockStart + (d.captured + 1) * d.period();
            d.clockStart += Nanos(s.stallSeconds * nanosPerSecond);
            if (s.stallReadyOnce)
                d.readyOnceAt = from;
            note("stall %lld %lld\n", from, from + Nanos(s.stallSeconds * nanosPerSecond));
        }
        const Nanos at = d.clockStart + (d.captured + 1) * d.period();
        if (at > t)
            return;
        // Frames 0 to N - 1 have been captured by now, dropped ones included, and the unplug
        // happens when frame N would have come. With N = 3 that is four periods after clockStart.
        if (s.unplugFrames >= 0 && d.captured >= s.unplugFrames) {
            unplug(d, at);
            return;
        }
        // Counted before the queue is looked at, so a dropped frame uses up its number and the
        // program sees a gap in the sequence. It also uses up its image, which keeps images tied
        // to time.
        const long sequence = d.captured++;
        const std::size_t image = std::size_t(sequence) % d.encoded.size();
        if (d.queue.empty()) {
            note("drop %ld %lld %zu\n", sequence, at, image);
            continue;
        }
        const unsigned index = d.queue.front();
        d.queue.pop_front();
        Buffer& b = d.buffers[index];
        const std::vector<unsigned char>& bytes = d.encoded[image];
        // The length needs no check here: encoding held it to frameBytes, and S_FMT is refused
        // while buffers exist, so the buffers still have the size they were made for.
        std::memcpy(static_cast<char*>(d.memory) + b.info.m.offset, bytes.data(), bytes.size());
        b.info.bytesused = static_cast<__u32>(bytes.size());
        b.info.sequence = static_cast<__u32>(sequence);
        b.info.timestamp.tv_sec = static_cast<time_t>(at / nanosPerSecond);
        // A V4L2 timestamp holds microseconds, so the rest is cut off: 33333333 ns becomes 33333
        // us. The dequeue line in the report is built from this value, while drop lines carry full
        // nanoseconds.
        b.info.timestamp.tv_usec = static_cast<suseconds_t>(at % nanosPerSecond / 1000);
        // Carries the image number as far as dequeue; fillBuffer clears it before the program gets
        // its copy.
        b.info.reserved = static_cast<__u32>(image);  // for the report
        b.queued = false;
        b.done = true;
        d.done.push_back(index);
    }
}

// When something may next change on the device.
Nanos nextEvent(const Device& d)
{
    // -1 tells the callers that no event is coming, so they wait for their own deadline or for
    // other descriptors.
    if (!d.streaming || d.unplugged)
        return -1;
    if (settings().neverSends)
        return settings().unplugSeconds >= 0 ? d.streamOn + Nanos(settings().unplugSeconds * nanosPerSecond) : -1;
    Nanos at = d.clockStart + (d.captured + 1) * d.period();
    const Settings& s = settings();
    if (s.stallAfter >= 0 && !d.stalled && d.captured == s.stallAfter)
        at += Nanos(s.stallSeconds * nanosPerSecond);
    // The earliest event counts. A waiter that slept on to the next frame would notice an unplug
    // or the single false ready too late.
    if (s.unplugSeconds >= 0)
        at = std::min(at, d.streamOn + Nanos(s.unplugSeconds * nanosPerSecond));
    if (d.readyOnceAt >= 0)
        at = std::min(at, d.readyOnceAt);
    return at;
}

// poll's view of the device.
short readiness(Device& d, Nanos t)
{
    // Catches up first, so frames due since the last look count as ready now.
    advance(d, t);
    if (d.unplugged)
        return POLLERR | POLLHUP | POLLPRI;
    // A capture device that is not streaming reports an error to poll, so a program that polls
    // before STREAMON returns at once instead of waiting.
    if (!d.streaming)
        return POLLERR;
    // Cleared as it is reported, so it shows once. A non-blocking DQBUF that follows finds no
    // frame and gets EAGAIN. While a real frame waits, the false ready is held back, since the two
    // could not be told apart.
    if (d.readyOnceAt >= 0 && t >= d.readyOnceAt && d.done.empty()) {
        d.readyOnceAt = -1;
        return POLLIN | POLLRDNORM;
    }
    return d.done.empty() ? 0 : POLLIN | POLLRDNORM;
}

void describe(const Device& d, v4l2_pix_format& pix)
{
    pix = v4l2_pix_format{};
    pix.width = d.size.width;
    pix.height = d.size.height;
    pix.pixelformat = d.format;
    pix.field = V4L2_FIELD_NONE;
    // A compressed format has no fixed line length, which V4L2 expresses as 0. sizeimage is then
    // the most a frame can take rather than its exact size.
    pix.bytesperline = d.format == V4L2_PIX_FMT_YUYV ? d.size.width * 2 : 0;
    pix.sizeimage = static_cast<__u32>(d.frameBytes());
    pix.colorspace = V4L2_COLORSPACE_SRGB;
}

// What S_FMT and TRY_FMT make of a request: an offered format and the
// nearest offered size.
void adjust(Device& d, v4l2_pix_format& pix)
{
    const std::vector<__u32>& formats = settings().formats;
    // Writes the result into the device itself; TRY_FMT puts the old values back afterwards.
    d.format =
        std::find(formats.begin(), formats.end(), pix.pixelformat) != formats.end() ? pix.pixelformat : formats.front();
    const Size* best = nullptr;
    long bestDistance = 0;
    for (const Size& s : settings().sizes) {
        // Distance is the difference in width plus that in height. A request for 800x600 is 280
        // from 640x480 and 600 from 1280x720, so it gets 640x480. Equal distances go to the size
        // listed first.
        const long distance = std::labs(long(s.width) - long(pix.width)) + std::labs(long(s.height) - long(pix.height));
        if (best == nullptr || distance < bestDistance) {
            best = &s;
            bestDistance = distance;
        }
    }
    d.size = *best;
    describe(d, pix);
}

// Writes the program's view of a buffer. The index is passed by value because callers take it from
// the same structure that is overwritten here.
void fillBuffer(const Device& d, unsigned index, v4l2_buffer& out)
{
    const Buffer& b = d.buffers[index];
    out = b.info;
    out.reserved = 0;
    out.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF;
    if (b.queued)
        out.flags |= V4L2_BUF_FLAG_QUEUED;
    if (b.done)
        out.flags |= V4L2_BUF_FLAG_DONE;
}

// Takes all buffers back from the camera, and frames not yet dequeued are lost. Buffers and
// mappings stay, so the program can queue again and restart without new REQBUFS.
void stopStreaming(Device& d)
{
    d.streaming = false;
    d.queue.clear();
    d.done.clear();
    for (Buffer& b : d.buffers)
        b.queued = b.done = false;
}

int fail(int error)
{
    errno = error;
    return -1;
}

int requestBuffers(Device& d, v4l2_requestbuffers& req)
{
    if (req.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req.memory != V4L2_MEMORY_MMAP)
        return fail(EINVAL);
    // Replacing the buffers would leave the program's mappings pointing at memory the camera no
    // longer fills, so they must be unmapped first and the stream stopped.
    if (!d.mapped.empty() || d.streaming)
        return fail(EBUSY);
    // A repeated request replaces the earlier buffers. A count of 0 just frees them, which is also
    // what makes S_FMT possible again.
    if (d.memory != nullptr)
        real().munmap(d.memory, d.memoryBytes);
    d.memory = nullptr;
    d.buffers.clear();
    const unsigned count = std::min(req.count, maxBuffers);
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, because each buffer is mapped by itself and a mapping starts on a
    // page. A 320x180 frame has 115200 bytes and takes 29 pages of 4096, 118784 bytes.
    d.bufferBytes = (d.frameBytes() + page - 1) / page * page;
    if (count > 0) {
        d.memoryBytes = d.bufferBytes * count;
        // One block for all buffers. It has to be shared memory: mmap later makes a second view of
        // these pages with mremap, and with private pages the camera's writes would not show up
        // there.
        d.memory = real().mmap(nullptr, d.memoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (d.memory == MAP_FAILED) {
            d.memory = nullptr;
            return fail(ENOMEM);
        }
    }
    d.buffers.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        v4l2_buffer& b = d.buffers[i].info;
        b = v4l2_buffer{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.field = V4L2_FIELD_NONE;
        // The offset serves two purposes: the program hands it to mmap to choose the buffer, and
        // advance uses it to find the place to write.
        b.m.offset = static_cast<__u32>(i * d.bufferBytes);
        b.length = static_cast<__u32>(d.frameBytes());
    }
    req.count = count;
    req.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    return 0;
}

// Hands over the oldest filled buffer, waiting for one if the device was opened as blocking. held
// must own the lock on entry and owns it again on return.
int dequeue(Device& d, v4l2_buffer& out, std::unique_lock<std::mutex>& held)
{
    for (;;) {
        // Run again on every round, because time has passed and another thread may have queued
        // buffers or stopped the stream during the sleep.
        advance(d, now());
        if (d.unplugged)
            return fail(ENODEV);
        if (!d.streaming)
            return fail(EINVAL);
        if (!d.done.empty())
            break;
        if ((d.flags & O_NONBLOCK) != 0)
            return fail(EAGAIN);
        note("wait -1\n");
        const Nanos wake = nextEvent(d);
        // Other threads need the lock to queue a buffer or stop the stream while this one waits.
        held.unlock();
        sleepUntil(wake >= 0 ? wake : now() + nanosPerSecond);  // nothing coming: look again later
        held.lock();
    }
    const unsigned index = d.done.front();
    d.done.pop_front();
    Buffer& b = d.buffers[index];
    // The buffer now belongs to the program and the camera will not write to it until QBUF brings
    // it back.
    b.done = false;
    const Nanos captured = Nanos(b.info.timestamp.tv_sec) * nanosPerSecond + Nanos(b.info.timestamp.tv_usec) * 1000;
    note("dequeue %u %lld %lld %u\n", b.info.sequence, captured, now(), b.info.reserved);
    fillBuffer(d, index, out);
    return 0;
}

template <class T>
void copyName(T& field, const char* text)
{
    // The name fields are byte arrays of fixed size. snprintf cuts a longer text to fit and ends
    // it with a zero.
    std::snprintf(reinterpret_cast<char*>(field), sizeof field, "%s", text);
}

// Answers one ioctl under the lock. held is passed down so that a blocking DQBUF can let the lock
// go while it sleeps.
int deviceIoctl(Device& d, unsigned long request, void* arg, std::unique_lock<std::mutex>& held)
{
    if (d.unplugged)
        return fail(ENODEV);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& cap = *static_cast<v4l2_capability*>(arg);
        cap = v4l2_capability{};
        copyName(cap.driver, "uvcvideo");
        copyName(cap.card, "Velmora test camera");
        copyName(cap.bus_info, "usb-0000:00:14.0-1");
        cap.version = (6U << 16) | (1U << 8);
        cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // V4L2_CAP_DEVICE_CAPS tells the program that device_caps is filled in; without it a
        // program goes by capabilities alone.
        cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& f = *static_cast<v4l2_fmtdesc*>(arg);
        // Programs count index up from 0 until they get EINVAL, so the error past the last entry
        // is what ends the list. The two enumerations below work the same way.
        if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f.index >= settings().formats.size())
            return fail(EINVAL);
        f.pixelformat = settings().formats[f.index];
        f.flags = f.pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        copyName(f.description, f.pixelformat == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG" : "YUYV 4:2:2");
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& f = *static_cast<v4l2_frmsizeenum*>(arg);
        const std::vector<__u32>& formats = settings().formats;
        if (std::find(formats.begin(), formats.end(), f.pixel_format) == formats.end() ||
            f.index >= settings().sizes.size())
            return fail(EINVAL);
        f.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        f.discrete.width = settings().sizes[f.index].width;
        f.discrete.height = settings().sizes[f.index].height;
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto& f = *static_cast<v4l2_frmivalenum*>(arg);
        // The rates do not depend on format or size, so those two fields of the request are not
        // looked at.
        if (f.index >= settings().rates.size())
            return fail(EINVAL);
        f.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        f.discrete = intervalOf(settings().rates[f.index]);
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto& f = *static_cast<v4l2_format*>(arg);
        if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        describe(d, f.fmt.pix);
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto& f = *static_cast<v4l2_format*>(arg);
        if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        // The buffers were sized for the current format. A program must free them with REQBUFS of
        // 0 before it can change format, even when the stream is off.
        if (request == VIDIOC_S_FMT && !d.buffers.empty())
            return fail(EBUSY);
        // TRY_FMT answers just as S_FMT would but must leave the device alone, so the current
        // values are kept and restored around the shared adjust.
        const __u32 format = d.format;
        const Size size = d.size;
        adjust(d, f.fmt.pix);
        if (request == VIDIOC_TRY_FMT) {
            d.format = format;
            d.size = size;
        }
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto& p = *static_cast<v4l2_streamparm*>(arg);
        if (p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        // A zero in either part asks for no particular rate: the current one stays and is reported
        // back.
        if (request == VIDIOC_S_PARM && p.parm.capture.timeperframe.numerator > 0 &&
            p.parm.capture.timeperframe.denominator > 0) {
            if (d.streaming)
                return fail(EBUSY);
            const double asked =
                double(p.parm.capture.timeperframe.denominator) / p.parm.capture.timeperframe.numerator;
            // The nearest interval counts, not the nearest rate. With 30 and 10 offered, 18 fps
            // (55.6 ms) gets 30 (33.3 ms, 22.2 away) rather than 10 (100 ms, 44.4 away), though 10
            // is nearer as a number.
            d.fps = *std::min_element(settings().rates.begin(), settings().rates.end(), [&](double a, double b) {
                return std::fabs(1 / a - 1 / asked) < std::fabs(1 / b - 1 / asked);
            });
        }
        p.parm.capture = v4l2_captureparm{};
        p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p.parm.capture.timeperframe = intervalOf(d.fps);
        return 0;
    }
    case VIDIOC_REQBUFS:
        return requestBuffers(d, *static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: {
        auto& b = *static_cast<v4l2_buffer*>(arg);
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.index >= d.buffers.size())
            return fail(EINVAL);
        fillBuffer(d, b.index, b);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto& b = *static_cast<v4l2_buffer*>(arg);
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP || b.index >= d.buffers.size())
            return fail(EINVAL);
        Buffer& buffer = d.buffers[b.index];
        // Just a buffer the program holds can be queued. Taking one twice would put its index in
        // the queue twice and fill it again while the program reads it.
        if (buffer.queued || buffer.done)
            return fail(EINVAL);
        // Has to come before the push. Otherwise a frame that was due before this call would land
        // in this buffer with an old timestamp instead of being dropped.
        advance(d, now());  // periods already past belong to the buffers queued then
        buffer.queued = true;
        d.queue.push_back(b.index);
        fillBuffer(d, b.index, b);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto& b = *static_cast<v4l2_buffer*>(arg);
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        return dequeue(d, b, held);
    }
    case VIDIOC_STREAMON:
        // Streaming needs buffers to exist, but not to be queued: without queued buffers, frames
        // are dropped until some are.
        if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.buffers.empty())
            return fail(EINVAL);
        // STREAMON on a running stream succeeds and changes nothing, so the clock and frame count
        // go on.
        if (!d.streaming) {
            // Done before the clock is read. Loading and encoding many images can take longer than
            // several periods, and those frames would otherwise be dropped at the start.
            encode(d);
            d.streaming = true;
            d.captured = 0;
            d.stalled = false;
            d.readyOnceAt = -1;
            // The period is taken off again below because the first frame comes one period after
            // clockStart. With T = 2 at 30 fps, clockStart is 1.966666667 s after STREAMON and the
            // first frame comes at 2 s.
            d.streamOn = d.clockStart = now();
            // The first frame is captured one period after clockStart.
            if (settings().firstFrameSeconds >= 0)
                d.clockStart += Nanos(settings().firstFrameSeconds * nanosPerSecond) - d.period();
            note("streamon %lld %lld\n", d.streamOn, d.period());
        }
        return 0;
    case VIDIOC_STREAMOFF:
        if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        stopStreaming(d);
        return 0;
    case VIDIOC_G_INPUT:
        *static_cast<int*>(arg) = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
    case VIDIOC_ENUMINPUT: {
        auto& in = *static_cast<v4l2_input*>(arg);
        if (in.index != 0)
            return fail(EINVAL);
        in = v4l2_input{};
        copyName(in.name, "Camera 1");
        in.type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_QUERYCTRL:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
        return fail(EINVAL);  // a camera without controls
    default:
        if (settings().debug)
            std::fprintf(stderr, "fakecam: ioctl 0x%lx not known\n", request);
        // ENOTTY is the usual answer for an ioctl a device does not have, so programs can take the
        // feature as missing.
        return fail(ENOTTY);
    }
}

// Makes the descriptor that stands for the camera. It is a real one, so the kernel gives its
// number to no other open while it lives, and close has something to close.
int openDevice(int flags)
{
    const Settings& s = settings();
    if (s.openError != 0)
        return fail(s.openError);
    // Only the close-on-exec flag is passed on to the kernel; the other flags are kept in the
    // Device, where dequeue looks for O_NONBLOCK.
    const int fd = real().open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0)
        return fd;
    std::lock_guard<std::mutex> held(lock);
    Device& d = devices()[fd];
    d = Device{};
    d.flags = flags;
    return fd;
}

int modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return isDevice(path) ? openDevice(flags) : real().open(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return isDevice(path) ? openDevice(flags) : real().open64(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return isDevice(path) ? openDevice(flags) : real().openat(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return isDevice(path) ? openDevice(flags) : real().openat64(dir, path, flags, mode);
}

int close(int fd)
{
    {
        std::lock_guard<std::mutex> held(lock);
        if (Device* d = deviceOf(fd)) {
            if (d->memory != nullptr && d->mapped.empty())
                real().munmap(d->memory, d->memoryBytes);
            // Removed before the descriptor is closed. Once closed, its number can go to another
            // thread's open at once, and erasing later could take away that new device's state.
            devices().erase(fd);
        }
    }
    return real().close(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    // Read as a pointer whatever the request is, and passed on unchanged for other descriptors.
    void* arg = va_arg(args, void*);
    va_end(args);
    {
        // The lock covers just the camera's own ioctls. It is released before the pass-through
        // below, so an ioctl that blocks on another device does not hold the camera up.
        std::unique_lock<std::mutex> held(lock);
        if (Device* d = deviceOf(fd))
            return deviceIoctl(*d, request, arg, held);
    }
    return real().ioctl(fd, request, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    {
        std::lock_guard<std::mutex> held(lock);
        if (Device* d = deviceOf(fd)) {
            if (d->unplugged) {
                errno = ENODEV;
                return MAP_FAILED;
            }
            // A mapping must start at a buffer's offset, as QUERYBUF gives it, and stay within
            // that buffer. The null test has to stand first: before REQBUFS bufferBytes is 0 and
            // the remainder would divide by it.
            if (d->memory == nullptr || offset < 0 || std::size_t(offset) % d->bufferBytes != 0 ||
                std::size_t(offset) + length > d->memoryBytes || length > d->bufferBytes) {
                errno = EINVAL;
                return MAP_FAILED;
            }
            // The buffer's pages, mapped again where the program asks.
            void* at = mremap(static_cast<char*>(d->memory) + offset, 0, length, MREMAP_MAYMOVE);
            if (at == MAP_FAILED)
                return MAP_FAILED;
            (void)prot;
            (void)flags;
            (void)addr;
            // Recorded so that REQBUFS can tell the buffers are in use; munmap takes the address
            // off the list again.
            d->mapped.push_back(at);
            return at;
        }
    }
    return real().mmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    // Goes through this library's mmap, not the next mmap64, so programs built for 64-bit offsets
    // get the camera's buffers too.
    return mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
}

int munmap(void* addr, size_t length)
{
    {
        std::lock_guard<std::mutex> held(lock);
        for (auto& [fd, d] : devices()) {
            (void)fd;
            // An address does not say which device it came from, so each list is searched. For
            // memory that is not a camera buffer nothing is removed.
            d.mapped.erase(std::remove(d.mapped.begin(), d.mapped.end(), addr), d.mapped.end());
        }
    }
    return real().munmap(addr, length);
}

// Splits the wait in two: the camera's entries are worked out from the clock, the others go to the
// kernel, whose timeout is set to the camera's next event. It repeats until something is ready or
// the deadline passes.
int poll(pollfd* fds, nfds_t count, int timeout)
{
    std::unique_lock<std::mutex> held(lock);
    std::vector<nfds_t> ours;
    for (nfds_t i = 0; i < count; ++i)
        if (deviceOf(fds[i].fd) != nullptr)
            ours.push_back(i);
    // Without a camera entry the call passes through whole, and the lock is dropped first because
    // the wait may be long.
    if (ours.empty()) {
        held.unlock();
        return real().poll(fds, count, timeout);
    }
    const Nanos deadline = timeout < 0 ? -1 : now() + Nanos(timeout) * 1000000;
    if (timeout != 0)
        note("wait %lld\n", timeout < 0 ? -1LL : Nanos(timeout) * 1000000);
    std::vector<int> saved(ours.size());
    for (;;) {
        int ready = 0;
        Nanos wake = deadline;
        std::vector<short> revents(ours.size());
        for (std::size_t k = 0; k < ours.size(); ++k) {
            pollfd& p = fds[ours[k]];
            Device& d = *deviceOf(p.fd);
            // Errors and hang-ups are reported even when the program did not ask for them, as poll
            // does for any descriptor.
            revents[k] = static_cast<short>(readiness(d, now()) & (p.events | POLLERR | POLLHUP));
            ready += revents[k] != 0 ? 1 : 0;
            const Nanos e = nextEvent(d);
            if (e >= 0 && (wake < 0 || e < wake))
                wake = e;
            saved[k] = p.fd;
            // The descriptor is really /dev/null, which the kernel would report as ready every
            // time. A negative number makes it skip the entry, and the true one is put back after
            // the wait.
            p.fd = -1;  // the real poll skips it
        }
        held.unlock();
        // When the camera is ready the wait is 0, yet the kernel is still asked, so other
        // descriptors that are ready show in the same result. -1 means wait without limit.
        const Nanos left = ready > 0 ? 0 : wake < 0 ? -1 : std::max<Nanos>(0, wake - now());
        const timespec wait{static_cast<time_t>(left / nanosPerSecond), static_cast<long>(left % nanosPerSecond)};
        // ppoll takes nanoseconds, so the wait can end right at a frame's instant, where poll's
        // whole milliseconds would end it early or late.
        const int others = ppoll(fds, count, left < 0 ? nullptr : &wait, nullptr);
        held.lock();
        for (std::size_t k = 0; k < ours.size(); ++k) {
            fds[ours[k]].fd = saved[k];
            fds[ours[k]].revents = revents[k];
        }
        if (others < 0)
            return others;
        // Waking for a camera event does not by itself end the call: a frame may have been dropped
        // for want of a buffer. The loop then looks again and waits for the next event.
        if (others > 0 || ready > 0 || (deadline >= 0 && now() >= deadline)) {
            if (ready == 0)
                note("idle %lld\n", now());
            return others + ready;
        }
    }
}

// Works as poll does, with descriptor sets in place of entries. select returns the number of bits
// set over all sets, so a camera that is both readable and exceptional counts twice.
int select(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, timeval* timeout)
{
    std::unique_lock<std::mutex> held(lock);
    std::vector<int> ours;
    for (const auto& [fd, d] : devices()) {
        (void)d;
        if (fd < nfds &&
            ((readFds != nullptr && FD_ISSET(fd, readFds)) || (writeFds != nullptr && FD_ISSET(fd, writeFds)) ||
             (exceptFds != nullptr && FD_ISSET(fd, exceptFds))))
            ours.push_back(fd);
    }
    if (ours.empty()) {
        held.unlock();
        return real().select(nfds, readFds, writeFds, exceptFds, timeout);
    }
    const Nanos deadline =
        timeout == nullptr ? -1 : now() + Nanos(timeout->tv_sec) * nanosPerSecond + timeout->tv_usec * 1000LL;
    if (timeout == nullptr || timeout->tv_sec != 0 || timeout->tv_usec != 0)
        note("wait %lld\n",
             timeout == nullptr ? -1LL : Nanos(timeout->tv_sec) * nanosPerSecond + timeout->tv_usec * 1000LL);
    // The request without the camera's descriptors, kept aside because the kernel overwrites the
    // sets it is given and the loop may need them again.
    fd_set asked[3];
    fd_set* sets[3] = {readFds, writeFds, exceptFds};
    for (int s = 0; s < 3; ++s) {
        FD_ZERO(&asked[s]);
        if (sets[s] != nullptr) {
            asked[s] = *sets[s];
            for (int fd : ours)
                FD_CLR(fd, &asked[s]);
        }
    }
    for (;;) {
        int ready = 0;
        Nanos wake = deadline;
        fd_set mine[3];
        for (auto& m : mine)
            FD_ZERO(&m);
        for (int fd : ours) {
            Device& d = *deviceOf(fd);
            const short r = readiness(d, now());
            // As the kernel maps poll bits: errors count as readable.
            if (readFds != nullptr && FD_ISSET(fd, readFds) && (r & (POLLIN | POLLRDNORM | POLLERR | POLLHUP)) != 0) {
                FD_SET(fd, &mine[0]);
                ++ready;
            }
            if (exceptFds != nullptr && FD_ISSET(fd, exceptFds) && (r & POLLPRI) != 0) {
                FD_SET(fd, &mine[2]);
                ++ready;
            }
            const Nanos e = nextEvent(d);
            if (e >= 0 && (wake < 0 || e < wake))
                wake = e;
        }
        held.unlock();
        // A fresh copy for each round, since select leaves just the ready descriptors in it.
        fd_set work[3] = {asked[0], asked[1], asked[2]};
        const Nanos t = now();
        const Nanos left = ready > 0 ? 0 : wake < 0 ? -1 : std::max<Nanos>(0, wake - t);
        // Cut down to microseconds, so the wait may end just short of the event. The loop then
        // finds nothing ready and waits again for the small rest.
        timeval tv{static_cast<time_t>(left / nanosPerSecond), static_cast<suseconds_t>(left % nanosPerSecond / 1000)};
        const int others = real().select(nfds, sets[0] ? &work[0] : nullptr, sets[1] ? &work[1] : nullptr,
                                         sets[2] ? &work[2] : nullptr, left < 0 ? nullptr : &tv);
        held.lock();
        if (others < 0)
            return others;
        if (others > 0 || ready > 0 || (deadline >= 0 && now() >= deadline)) {
            // The camera's bits join the kernel's result. The camera is not reported as writable,
            // so its bit is cleared from a write set.
            for (int s = 0; s < 3; ++s) {
                if (sets[s] == nullptr)
                    continue;
                *sets[s] = work[s];
                for (int fd : ours)
                    if (FD_ISSET(fd, &mine[s]))
                        FD_SET(fd, sets[s]);
            }
            // Linux's select leaves the remaining time in timeout, and programs that reuse the
            // structure see the same here.
            if (timeout != nullptr) {
                const Nanos rest = std::max<Nanos>(0, deadline - now());
                *timeout = timeval{static_cast<time_t>(rest / nanosPerSecond),
                                   static_cast<suseconds_t>(rest % nanosPerSecond / 1000)};
            }
            if (ready == 0)
                note("idle %lld\n", now());
            return others + ready;
        }
    }
}

// The moment each picture is handed to the window system.
void glXSwapBuffers(void* display, unsigned long drawable)
{
    if (real().swapBuffers != nullptr)
        real().swapBuffers(display, drawable);
    // Noted after the real call has returned, so time spent waiting inside it, for the display's
    // refresh for example, is included.
    note("swap %lld\n", now());
}

}  // extern "C"
