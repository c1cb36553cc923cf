// The emulated camera device: its images, its capture clock, its buffers
// and its answers to V4L2's ioctls.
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
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fakecam.h"

namespace fakecam {

// The monotonic clock, which is also what the buffers' timestamps are flagged as, so the two can
// be compared directly.
Nanos now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Nanos(t.tv_sec) * nanosPerSecond + t.tv_nsec;
}

// The deadline is absolute, so starting again after a signal does not lengthen the wait.
void sleepUntil(Nanos when)
{
    timespec t{static_cast<time_t>(when / nanosPerSecond), static_cast<long>(when % nanosPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

namespace {

// A frame rate as the interval UVC reports: 100 ns units over 10^7.
v4l2_fract intervalOf(double fps)
{
    // At 20 frames a second this is 500000/10000000, cut down to 1/20. At 30 it is
    // 333333/10000000, which has no common divisor and stays as it is.
    unsigned num = static_cast<unsigned>(std::lround(1e7 / fps));
    unsigned den = 10000000;
    const unsigned g = std::gcd(num, den);
    return v4l2_fract{num / g, den / g};
}

// The source images, once, as the program would see them straight.
const std::vector<cv::Mat>& sourceImages()
{
    // A function-local static is filled on first use and only once, even with several threads;
    // later changes to the files go unseen.
    static const std::vector<cv::Mat> images = [] {
        std::vector<cv::Mat> list;
        const std::string& pattern = settings().frames;
        // A name without "%" is one picture. Otherwise the files are numbered from 0 and the first
        // one that cannot be read ends the list, so a gap hides whatever follows it.
        if (pattern.find('%') == std::string::npos) {
            if (!pattern.empty())
                list.push_back(cv::imread(pattern, cv::IMREAD_COLOR));
        } else {
            for (int i = 0;; ++i) {
                char path[4096];
                std::snprintf(path, sizeof path, pattern.c_str(), i);
                cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
                if (image.empty())
                    break;
                list.push_back(image);
            }
        }
        list.erase(std::remove_if(list.begin(), list.end(), [](const cv::Mat& m) { return m.empty(); }), list.end());
        // A grey picture stands in when nothing could be read. The list must not be empty, because
        // advance divides by the number of encoded images.
        if (list.empty())
            list.emplace_back(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        return list;
    }();
    return images;
}

// Scaled to cover the frame, the overhang cut off evenly.
cv::Mat fitted(const cv::Mat& image, Size size)
{
    // The larger scale covers both sides. A 1000 x 500 picture for 640 x 480 is scaled by 0.96 to
    // 960 x 480, and 160 columns are cut from each side. The maxima below keep rounding from
    // leaving it a pixel short.
    const double scale = std::max(double(size.width) / image.cols, double(size.height) / image.rows);
    cv::Mat scaled;
    cv::resize(image, scaled,
               cv::Size(std::max<int>(size.width, std::lround(image.cols * scale)),
                        std::max<int>(size.height, std::lround(image.rows * scale))),
               0, 0, cv::INTER_AREA);
    const cv::Rect cut((scaled.cols - int(size.width)) / 2, (scaled.rows - int(size.height)) / 2, int(size.width),
                       int(size.height));
    return scaled(cut).clone();
}

// BT.601 studio range, two pixels per four bytes: Y0 U Y1 V.
std::vector<unsigned char> toYuyv(const cv::Mat& bgr)
{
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
                // White gives (220 * 255 + 128) >> 8 = 219, plus 16 makes 235; black gives 16. The
                // two pixels share one U and one V, the mean of their sums.
                ys[k] = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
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

}  // namespace

// Guards the device table and the state of the devices in it. openDevice takes it itself and must
// be called without it, while deviceIoctl is handed it already held.
std::mutex lock;
// Keyed by file descriptor. A map keeps its entries in place, so a Device pointer survives other
// devices being opened.
std::map<int, Device>& devices()
{
    static auto* d = new std::map<int, Device>;  // lives to the end of the process
    return *d;
}

// Null means that the descriptor is not an emulated camera.
Device* deviceOf(int fd)
{
    auto it = devices().find(fd);
    return it == devices().end() ? nullptr : &it->second;
}

// Compares the text of the path; another spelling or a link to the same node does not match.
bool isDevice(const char* path)
{
    return path != nullptr && settings().device == path;
}

namespace {
// Unplugged by VELMORA_FAKECAM_UNPLUG_*: the node is gone for good.
bool unpluggedForGood = false;

// Asks the kernel directly, so no replacement of the C library's stat functions comes into play.
bool fileThere(const std::string& path)
{
    struct stat info {};
    return syscall(SYS_newfstatat, AT_FDCWD, path.c_str(), &info, 0) == 0;
}
}  // namespace

// Without a file named in the settings the camera counts as plugged in until it is unplugged for
// good; with one, deleting the file pulls the plug.
bool pluggedIn()
{
    const std::string& file = settings().pluggedWhile;
    return !unpluggedForGood && (file.empty() || fileThere(file));
}

// While this is true, the configured open and stream-on errors are given. Removing the file lets a
// later attempt succeed; with no file named they last.
bool errorsHold()
{
    const std::string& file = settings().errorsWhile;
    return file.empty() || fileThere(file);
}

// The frame header (SOF0: marker, length, precision, then height and
// width, big-endian) rewritten to claim `size`, as bits flipped there do.
void claimSize(std::vector<unsigned char>& jpeg, Size size)
{
    // The bound keeps at + 8, the last byte written, inside the data. A width of 640 is 0x0280 and
    // goes in as 2 and 128.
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

void encode(Device& d)
{
    // The images are kept until the format or size changes, so starting the stream again does not
    // encode them again.
    if (d.encodedFormat == d.format && d.encodedSize.width == d.size.width && d.encodedSize.height == d.size.height)
        return;
    d.encoded.clear();
    const std::vector<cv::Mat>& images = sourceImages();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const cv::Mat frame = fitted(images[i], d.size);
        // The damage and false sizes below apply to JPEG only; raw frames leave here.
        if (d.format == V4L2_PIX_FMT_YUYV) {
            d.encoded.push_back(toYuyv(frame));
            continue;
        }
        std::vector<unsigned char> jpeg;
        cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
        const std::vector<int>& damaged = settings().damaged;
        if (std::find(damaged.begin(), damaged.end(), int(i)) != damaged.end())
            jpeg.resize(jpeg.size() / 2);  // cut short, as a frame that lost its tail on the bus
        const std::vector<int>& claimed = settings().claimed;
        if (std::find(claimed.begin(), claimed.end(), int(i)) != claimed.end())
            claimSize(jpeg, settings().claimedSize);
        // No image may exceed the frame size that the buffers are made for, since advance copies
        // it whole.
        jpeg.resize(std::min(jpeg.size(), d.frameBytes()));
        d.encoded.push_back(std::move(jpeg));
    }
    d.encodedFormat = d.format;
    d.encodedSize = d.size;
}

void unplug(Device& d, Nanos at)
{
    // Keeps the first unplugging and its time; later calls add no second line to the report.
    if (d.unplugged)
        return;
    d.unplugged = true;
    note("unplug %lld\n", at);
}

// Plays every frame period that has passed by `t`.
void advance(Device& d, Nanos t)
{
    // Comes before the streaming check, so an idle device notices the missing file too.
    if (!d.unplugged && !pluggedIn())
        unplug(d, t);
    if (!d.streaming || d.unplugged)
        return;
    const Settings& s = settings();
    // The time counts from stream-on and is reported as the moment it was due, not the moment this
    // call noticed it.
    if (s.unplugSeconds >= 0 && t >= d.streamOn + Nanos(s.unplugSeconds * nanosPerSecond)) {
        unplug(d, d.streamOn + Nanos(s.unplugSeconds * nanosPerSecond));
        unpluggedForGood = true;
        return;
    }
    // Comes after the timed unplugging, so a camera that sends nothing can still be unplugged by
    // time.
    if (s.neverSends)
        return;
    for (;;) {
        // Moving clockStart delays this frame and all later ones alike. At a 50 ms period, a 2 s
        // stall after 3 frames moves the fourth from 200 ms to 2200 ms. The flag keeps the same
        // stall from being added twice.
        if (s.stallAfter >= 0 && !d.stalled && d.captured == s.stallAfter) {
            d.stalled = true;
            const Nanos from = d.clockStart + (d.captured + 1) * d.period();
            d.clockStart += Nanos(s.stallSeconds * nanosPerSecond);
            if (s.stallReadyOnce)
                d.readyOnceAt = from;
            note("stall %lld %lld\n", from, from + Nanos(s.stallSeconds * nanosPerSecond));
        }
        // Computed from the start each time rather than from the previous frame, so late calls do
        // not make the clock drift; a late call plays several periods in one go.
        const Nanos at = d.clockStart + (d.captured + 1) * d.period();
        if (at > t)
            return;
        // The camera goes at the moment the next frame would have come, after exactly the allowed
        // number of frames.
        if (s.unplugFrames >= 0 && d.captured >= s.unplugFrames) {
            unplug(d, at);
            unpluggedForGood = true;
            return;
        }
        // A dropped frame uses up its sequence number and its image as well, so the program sees a
        // gap in the sequence.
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
        // The offset is the one given out by requestBuffers, so this writes into the memory the
        // program has mapped.
        std::memcpy(static_cast<char*>(d.memory) + b.info.m.offset, bytes.data(), bytes.size());
        b.info.bytesused = static_cast<__u32>(bytes.size());
        b.info.sequence = static_cast<__u32>(sequence);
        // 1,234,567,890 ns becomes 1 s and 234,567 us; the last three digits are lost.
        b.info.timestamp.tv_sec = static_cast<time_t>(at / nanosPerSecond);
        b.info.timestamp.tv_usec = static_cast<suseconds_t>(at % nanosPerSecond / 1000);
        b.info.reserved = static_cast<__u32>(image);  // for the report
        // A buffer goes from queued to done here, and to neither once it is dequeued. The flags
        // must agree with the two index lists.
        b.queued = false;
        b.done = true;
        d.done.push_back(index);
    }
}

// When something may next change on the device.
Nanos nextEvent(const Device& d)
{
    // -1 means that nothing is scheduled, and the caller has to choose its own time to look again.
    if (!d.streaming || d.unplugged)
        return -1;
    if (settings().neverSends)
        return settings().unplugSeconds >= 0 ? d.streamOn + Nanos(settings().unplugSeconds * nanosPerSecond) : -1;
    Nanos at = d.clockStart + (d.captured + 1) * d.period();
    const Settings& s = settings();
    // advance has not yet moved the clock for this stall, so its length is added here. Unplugging
    // by frame count needs no term of its own, as it falls on the next frame's time.
    if (s.stallAfter >= 0 && !d.stalled && d.captured == s.stallAfter)
        at += Nanos(s.stallSeconds * nanosPerSecond);
    if (s.unplugSeconds >= 0)
        at = std::min(at, d.streamOn + Nanos(s.unplugSeconds * nanosPerSecond));
    if (d.readyOnceAt >= 0)
        at = std::min(at, d.readyOnceAt);
    return at;
}

// poll's view of the device.
short readiness(Device& d, Nanos t)
{
    // Time has to be brought up to date first, or frames already due would not show.
    advance(d, t);
    if (d.unplugged)
        return POLLERR | POLLHUP | POLLPRI;
    if (!d.streaming)
        return POLLERR;
    // Cleared as it is reported, so it wakes the program once. A non-blocking dequeue after it
    // gets EAGAIN, because no buffer is done.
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
    // A packed YUYV line takes two bytes a pixel, 1280 for a width of 640; compressed data has no
    // line length, hence 0.
    pix.bytesperline = d.format == V4L2_PIX_FMT_YUYV ? d.size.width * 2 : 0;
    pix.sizeimage = static_cast<__u32>(d.frameBytes());
    pix.colorspace = V4L2_COLORSPACE_SRGB;
}

// What S_FMT and TRY_FMT make of a request: an offered format and the
// nearest offered size.
void adjust(Device& d, v4l2_pix_format& pix)
{
    const std::vector<__u32>& formats = settings().formats;
    // An unknown format becomes the first one offered. The lists of formats and sizes must both
    // hold something, as neither front() nor the size below is checked.
    d.format =
        std::find(formats.begin(), formats.end(), pix.pixelformat) != formats.end() ? pix.pixelformat : formats.front();
    const Size* best = nullptr;
    long bestDistance = 0;
    for (const Size& s : settings().sizes) {
        // The differences in width and height are added up, and a tie keeps the earlier size. For
        // 800 x 600, 640 x 480 is 280 away and 1280 x 720 is 600, so the first wins.
        const long distance = std::labs(long(s.width) - long(pix.width)) + std::labs(long(s.height) - long(pix.height));
        if (best == nullptr || distance < bestDistance) {
            best = &s;
            bestDistance = distance;
        }
    }
    d.size = *best;
    describe(d, pix);
}

void fillBuffer(const Device& d, unsigned index, v4l2_buffer& out)
{
    const Buffer& b = d.buffers[index];
    // The stored copy keeps the image number in reserved for the report; it is cleared before the
    // program sees it.
    out = b.info;
    out.reserved = 0;
    out.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF;
    if (b.queued)
        out.flags |= V4L2_BUF_FLAG_QUEUED;
    if (b.done)
        out.flags |= V4L2_BUF_FLAG_DONE;
}

// Both lists are emptied, so buffers have to be queued again before the next stream can fill them.
// Their memory stays until new buffers are requested.
void stopStreaming(Device& d)
{
    d.streaming = false;
    d.queue.clear();
    d.done.clear();
    for (Buffer& b : d.buffers)
        b.queued = b.done = false;
}

// Sets errno and returns -1 in one expression, as a failed system call would.
int fail(int error)
{
    errno = error;
    return -1;
}

int requestBuffers(Device& d, v4l2_requestbuffers& req)
{
    if (req.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req.memory != V4L2_MEMORY_MMAP)
        return fail(EINVAL);
    // Freeing memory that is still mapped or being filled would leave the program with dead
    // pointers.
    if (!d.mapped.empty() || d.streaming)
        return fail(EBUSY);
    if (d.memory != nullptr)
        real().munmap(d.memory, d.memoryBytes);
    d.memory = nullptr;
    d.buffers.clear();
    const unsigned count = std::min(req.count, maxBuffers);
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, because each buffer is mapped by its offset and mmap takes page
    // multiples only. With 4,096-byte pages, 5,000 bytes take 8,192.
    d.bufferBytes = (d.frameBytes() + page - 1) / page * page;
    // A request for no buffers just frees the old ones and succeeds.
    if (count > 0) {
        d.memoryBytes = d.bufferBytes * count;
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
        b.m.offset = static_cast<__u32>(i * d.bufferBytes);
        b.length = static_cast<__u32>(d.frameBytes());
    }
    // Tells the program how many it really got, which may be fewer than it asked for.
    req.count = count;
    req.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    return 0;
}

// Waits by playing the clock forward until a buffer is done. The lock must be held on entry and is
// held again on return.
int dequeue(Device& d, v4l2_buffer& out, std::unique_lock<std::mutex>& held)
{
    for (;;) {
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
        // The lock is let go during the sleep so that other threads can use the device. Unplugging
        // or stream-off may happen meanwhile, so the loop tests everything afresh.
        held.unlock();
        sleepUntil(wake >= 0 ? wake : now() + nanosPerSecond);  // nothing coming: look again later
        held.lock();
    }
    const unsigned index = d.done.front();
    d.done.pop_front();
    Buffer& b = d.buffers[index];
    // Only now may the program queue this buffer again.
    b.done = false;
    // Rebuilt from the timestamp, so the report shows the capture time in whole microseconds, as
    // the program gets it.
    const Nanos captured = Nanos(b.info.timestamp.tv_sec) * nanosPerSecond + Nanos(b.info.timestamp.tv_usec) * 1000;
    note("dequeue %u %lld %lld %u\n", b.info.sequence, captured, now(), b.info.reserved);
    fillBuffer(d, index, out);
    return 0;
}

// Takes the array by reference, so sizeof is its full length; longer text is cut and still ends in
// a zero byte.
template <class T>
void copyName(T& field, const char* text)
{
    std::snprintf(reinterpret_cast<char*>(field), sizeof field, "%s", text);
}

int deviceIoctl(Device& d, unsigned long request, void* arg, std::unique_lock<std::mutex>& held)
{
    // Checked here because most requests do not go through advance and would otherwise answer for
    // a missing camera.
    if (!d.unplugged && !pluggedIn())
        unplug(d, now());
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
        cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& f = *static_cast<v4l2_fmtdesc*>(arg);
        // EINVAL past the last entry is how a V4L2 program learns that an enumeration is over.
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
        // The same rates are offered for all formats and sizes, so neither is looked at.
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
        // The buffers were sized for the current format. They have to be released with a request
        // for 0 before it can change.
        if (request == VIDIOC_S_FMT && !d.buffers.empty())
            return fail(EBUSY);
        // adjust writes its choice into the device, so a mere try puts the old format and size
        // back.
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
        // An interval with a zero in it asks for no change and is answered with the rate in force.
        if (request == VIDIOC_S_PARM && p.parm.capture.timeperframe.numerator > 0 &&
            p.parm.capture.timeperframe.denominator > 0) {
            if (d.streaming)
                return fail(EBUSY);
            const double asked =
                double(p.parm.capture.timeperframe.denominator) / p.parm.capture.timeperframe.numerator;
            // Compares intervals, not rates. With 15 and 30 on offer, 21 gets 30: the intervals
            // differ by 14.3 ms against 19.0 ms, although 15 is nearer as a number.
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
        // A buffer already waiting, or filled but not yet dequeued, would otherwise stand in the
        // lists twice.
        if (buffer.queued || buffer.done)
            return fail(EINVAL);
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
        if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.buffers.empty())
            return fail(EINVAL);
        if (settings().streamOnError != 0 && errorsHold())
            return fail(settings().streamOnError);
        // Starting a running stream succeeds and leaves its clock alone.
        if (!d.streaming) {
            // Encoding comes before the clock is read, so the time it takes does not count as
            // missed frames.
            encode(d);
            d.streaming = true;
            d.captured = 0;
            d.stalled = false;
            d.readyOnceAt = -1;
            // For a first frame after 2 s at a 50 ms period, clockStart moves to 1.95 s after
            // stream-on. streamOn keeps the true start for the timed unplugging.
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
        // ENOTTY is the usual answer to an ioctl a device does not have.
        return fail(ENOTTY);
    }
}

int openDevice(int flags)
{
    const Settings& s = settings();
    // A missing camera outranks a configured open error.
    const int error = !pluggedIn() ? ENOENT : s.openError != 0 && errorsHold() ? s.openError : 0;
    note("open %lld %d\n", now(), error);
    if (error != 0)
        return fail(error);
    // A real descriptor reserves the number with the kernel, so no other file gets it while the
    // camera is open.
    const int fd = real().open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0)
        return fd;
    std::lock_guard<std::mutex> held(lock);
    Device& d = devices()[fd];
    // The number may have belonged to an earlier camera, whose state must not carry over.
    d = Device{};
    // dequeue looks here for O_NONBLOCK.
    d.flags = flags;
    return fd;
}

}  // namespace fakecam
