// The shipped program's frame source: the camera at cameraDevice
// (device 0 unless --camera names another) through V4L2.
//
// The driver keeps a queue of buffers that the camera fills at its own
// rate. Read plainly, once a tick, that queue stays full and every frame
// is several frames old; and when the camera is slower than the tick
// (dim light), or stalls, the read waits for it and holds up the tick.
// So each tick takes every frame that is ready without waiting, keeps
// only the newest, and goes without when none is ready. Frames are taken
// one by one, each take looking once whether a frame is ready (a poll
// would wait at least 1 ms to find none), and only the newest is decoded
// or converted.
//
// Nor does anything wait for a frame: not start-up (a camera may send its
// first frame seconds after streaming starts, or never), and not a read
// the device reports ready without a frame. The capture library waits
// for a frame that is not there with a select of
// OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT seconds (10 unless set); set to 0 it
// looks and goes on. It is set to 0 whatever the user set: any wait
// would hold up the tick, once for each of its takes, and a value the
// library cannot parse throws from inside its take.
//
// The camera comes and goes: a device node is looked for with a stat,
// never an open, and a read that ends on the driver's error (ENODEV, EIO:
// an unplugged camera's answer to every take) is told apart from one
// that found no frame ready.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tracking/camera.h"
#include "tracking/frame_decode.h"

const bool replaysRecording = false;

namespace {

// The most ready frames one tick takes. The capture library keeps 4
// buffers unless asked for more, 10 at the most: a tick empties 4, and
// what is left of 10 is taken at the next tick.
constexpr int maxFramesPerTick = 8;

// Whether the last read ended on the device's error rather than finding
// no frame ready.
bool lastReadFailed = false;

class NewestFrameCapture : public cv::VideoCapture {
public:
    NewestFrameCapture() : cv::VideoCapture(cameraDevice, cv::CAP_V4L2)
    {
        if (!isOpened())
            return;
        const int format = static_cast<int>(get(cv::CAP_PROP_FOURCC));
        // Motion-JPEG and the two packed YUV formats come as they are and
        // are brought to BGR here, the newest frame of a tick only.
        if (format == cv::VideoWriter::fourcc('M', 'J', 'P', 'G') ||
            format == cv::VideoWriter::fourcc('J', 'P', 'E', 'G'))
            raw_ = Raw::jpeg;
        else if (format == cv::VideoWriter::fourcc('Y', 'U', 'Y', 'V'))
            raw_ = Raw::yuyv;
        else if (format == cv::VideoWriter::fourcc('U', 'Y', 'V', 'Y'))
            raw_ = Raw::uyvy;
        if (raw_ != Raw::none)
            set(cv::CAP_PROP_CONVERT_RGB, 0);
        // The size the camera was opened at: every frame has it.
        size_ =
            cv::Size(static_cast<int>(get(cv::CAP_PROP_FRAME_WIDTH)), static_cast<int>(get(cv::CAP_PROP_FRAME_HEIGHT)));
        // Starts the stream now, so that no tick waits for it; a frame
        // there already is taken, and none is not waited for. A stream
        // that cannot start (STREAMON refused: ENOSPC on a full USB bus)
        // is no camera.
        if (!take() && failed_)
            release();
    }

    // The newest frame ready, or false at once when none is.
    bool read(cv::OutputArray image) override
    {
        bool fresh = false;
        try {
            // A take finds the frame ready or looks once and gives up; a
            // frame taken is copied out at once, for the next take would
            // hand its buffer back to the driver.
            for (int i = 0; i < maxFramesPerTick && take(); ++i) {
                if (!retrieve(raw_ == Raw::none ? image : cv::OutputArray(bytes_)))
                    break;
                fresh = true;
            }
        } catch (const std::exception&) {
            // An unplugged camera reports an error on the device.
            failed_ = true;
        }
        lastReadFailed = !fresh && failed_;
        if (!fresh)
            return false;
        switch (raw_) {
        case Raw::none:
            return true;
        case Raw::jpeg: {
            cv::Mat bgr;
            // A damaged frame, or one whose header gives another size than
            // the camera's, costs the tick.
            if (!decodeJpegFrame(bytes_.data, bytes_.total() * bytes_.elemSize(), size_, bgr))
                return false;
            image.assign(bgr);
            return true;
        }
        case Raw::yuyv:
        case Raw::uyvy:
            // Two bytes a pixel, in rows of the camera's size.
            if (bytes_.size() != size_ || bytes_.type() != CV_8UC2)
                return false;
            cv::cvtColor(bytes_, image, raw_ == Raw::yuyv ? cv::COLOR_YUV2BGR_YUYV : cv::COLOR_YUV2BGR_UYVY);
            return true;
        }
        return false;
    }

private:
    // One take. Without a frame, failed_ tells the device's error from no
    // frame being ready: the library leaves the driver's errno, which is
    // EAGAIN, or 0 from its select that found none ready, when there was
    // simply no frame.
    bool take()
    {
        errno = 0;
        const bool taken = grab();
        failed_ = !taken && errno != 0 && errno != EAGAIN;
        return taken;
    }

    bool failed_ = false;
    // Frames the library hands out undecoded, and in which format.
    enum class Raw { none, jpeg, yuyv, uyvy };
    Raw raw_ = Raw::none;
    cv::Size size_;
    cv::Mat bytes_;
};

}  // namespace

const bool cameraComesAndGoes = true;

cv::VideoCapture* openCamera()
{
    setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "0", 1);
    lastReadFailed = false;
    NewestFrameCapture* camera = nullptr;
    try {
        camera = new NewestFrameCapture;
    } catch (const std::exception&) {
        return nullptr;
    }
    if (camera->isOpened())
        return camera;
    delete camera;
    return nullptr;
}

bool cameraNodePresent()
{
    struct stat node {};
    return stat(cameraDevice.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
}

bool cameraReadFailed()
{
    return lastReadFailed;
}
