// The emulated webcam's settings, read once from the environment, and its
// report. What it emulates, and every setting:
//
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
//   VELMORA_FAKECAM_STREAMON_ERROR  ENOSPC or EIO: STREAMON fails so, as on a
//                            USB bus without the room for the stream
//   VELMORA_FAKECAM_ERRORS_WHILE    a path: the two errors above hold only while
//                            a file is there (another program holds the camera)
//   VELMORA_FAKECAM_PLUGGED_WHILE   a path: the camera is plugged in only while a
//                            file is there. Unplugged, the device path is gone
//                            (stat and open give ENOENT) and an open device
//                            answers as one unplugged; plugged in again, it
//                            opens afresh. The device path stats as a character
//                            device while the camera is plugged in; once
//                            unplugged by the settings below, it is gone for good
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
//                              open T ERRNO  (each open of the device, 0 when it opened)
//                              close T       (each close of an open device)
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
#include "fakecam.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fakecam {

namespace {
std::vector<std::string> split(const std::string& s, char by)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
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
}  // namespace

std::string env(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

Settings::Settings()
{
    for (const std::string& f : split(env("VELMORA_FAKECAM_FORMATS", "YUYV"), ','))
        formats.push_back(f == "MJPG" ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV);
    for (const std::string& s : split(env("VELMORA_FAKECAM_SIZES", "640x480"), ',')) {
        Size size{};
        if (std::sscanf(s.c_str(), "%ux%u", &size.width, &size.height) == 2 && size.width > 0 && size.height > 0)
            sizes.push_back(size);
    }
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
    openError = error == "EBUSY" ? EBUSY : error == "EACCES" ? EACCES : 0;
    const std::string streamOn = env("VELMORA_FAKECAM_STREAMON_ERROR");
    streamOnError = streamOn == "ENOSPC" ? ENOSPC : streamOn == "EIO" ? EIO : 0;
    if (!env("VELMORA_FAKECAM_UNPLUG_FRAMES").empty())
        unplugFrames = std::atol(env("VELMORA_FAKECAM_UNPLUG_FRAMES").c_str());
    if (!env("VELMORA_FAKECAM_UNPLUG_SECONDS").empty())
        unplugSeconds = std::atof(env("VELMORA_FAKECAM_UNPLUG_SECONDS").c_str());
    const std::string stall = env("VELMORA_FAKECAM_STALL");
    if (std::sscanf(stall.c_str(), "%ld:%lf", &stallAfter, &stallSeconds) != 2)
        stallAfter = -1;
    for (const std::string& d : split(env("VELMORA_FAKECAM_DAMAGED"), ','))
        damaged.push_back(std::atoi(d.c_str()));
    if (!env("VELMORA_FAKECAM_FIRST_FRAME_SECONDS").empty())
        firstFrameSeconds = std::atof(env("VELMORA_FAKECAM_FIRST_FRAME_SECONDS").c_str());
    const std::string readyOnce = env("VELMORA_FAKECAM_STALL_READY_ONCE");
    stallReadyOnce = std::sscanf(readyOnce.c_str(), "%ld:%lf", &stallAfter, &stallSeconds) == 2;
    const std::string claim = env("VELMORA_FAKECAM_CLAIMED_SIZE");
    const std::size_t colon = claim.find(':');
    if (colon != std::string::npos && std::sscanf(claim.c_str(), "%ux%u", &claimedSize.width, &claimedSize.height) == 2)
        for (const std::string& n : split(claim.substr(colon + 1), ','))
            claimed.push_back(std::atoi(n.c_str()));
}

const Settings& settings()
{
    static const auto* s = new Settings;  // lives to the end of the process: opens come until then
    return *s;
}

void note(const char* format, ...)
{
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
    if (n > 0)
        (void)!write(fd, line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

}  // namespace fakecam
