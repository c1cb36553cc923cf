// The shipped program's frame source: the camera at cameraDevice
// (device 0 unless --camera names another) through V4L2.
//
// The driver keeps a queue of buffers that the camera fills at its own
// rate. Read plainly, once a tick, that queue stays full and every frame
// is several frames old; and when the camera is slower than the tick
// (dim light), or stalls, the read waits for it and holds up the tick.
// So each tick takes every frame that is ready without waiting, keeps
// only the newest, and goes without when none is ready.
//
// Nor does anything wait for a frame: not start-up (a camera may send its
// first frame seconds after streaming starts, or never), and not a read
// the device reports ready without a frame. The capture library waits
// for a frame that is not there with a select of
// OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT seconds (10 unless set); set to 0 it
// looks and goes on. A user's own setting of it is kept.
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "tracking/camera.h"
#include "tracking/frame_decode.h"

namespace {

// The readiness poll's time-out: 0 would mean waiting for ever, and 1 ns
// is the shortest that does not.
constexpr int64_t readyTimeoutNs = 1;
// The most ready frames one tick takes. The capture library keeps 4
// buffers unless asked for more, 10 at the most: a tick empties 4, and
// what is left of 10 is taken at the next tick.
constexpr int maxFramesPerTick = 8;

class NewestFrameCapture : public cv::VideoCapture {
public:
    NewestFrameCapture() : cv::VideoCapture(cameraDevice, cv::CAP_V4L2)
    {
        if (!isOpened())
            return;
        const int format = static_cast<int>(get(cv::CAP_PROP_FOURCC));
        // Motion-JPEG frames come as they are and are decoded here.
        jpeg_ = format == cv::VideoWriter::fourcc('M', 'J', 'P', 'G') ||
                format == cv::VideoWriter::fourcc('J', 'P', 'E', 'G');
        if (jpeg_)
            set(cv::CAP_PROP_CONVERT_RGB, 0);
        // The size the camera was opened at: every frame has it.
        size_ =
            cv::Size(static_cast<int>(get(cv::CAP_PROP_FRAME_WIDTH)), static_cast<int>(get(cv::CAP_PROP_FRAME_HEIGHT)));
        // Starts the stream now, so that no tick waits for it; a frame
        // there already is taken, and none is not waited for.
        grab();
    }

    // The newest frame ready, or false at once when none is.
    bool read(cv::OutputArray image) override
    {
        bool fresh = false;
        try {
            const std::vector<cv::VideoCapture> self{*this};
            std::vector<int> ready;
            // Each ready frame is grabbed by the poll; only the last is kept.
            for (int i = 0; i < maxFramesPerTick; ++i) {
                if (!waitAny(self, ready, readyTimeoutNs) || ready.empty())
                    break;
                if (!retrieve(jpeg_ ? cv::OutputArray(bytes_) : image))
                    break;
                fresh = true;
            }
        } catch (const cv::Exception&) {
            // An unplugged camera reports an error on the device.
        }
        if (!fresh)
            return false;
        if (!jpeg_)
            return true;
        cv::Mat bgr;
        // A damaged frame, or one whose header gives another size than the
        // camera's, costs the tick.
        if (!decodeJpegFrame(bytes_.data, bytes_.total() * bytes_.elemSize(), size_, bgr))
            return false;
        image.assign(bgr);
        return true;
    }

private:
    bool jpeg_ = false;
    cv::Size size_;
    cv::Mat bytes_;
};

}  // namespace

cv::VideoCapture* cvOpenCamera()
{
    setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "0", 0);
    auto* camera = new NewestFrameCapture;
    if (camera->isOpened())
        return camera;
    delete camera;
    return nullptr;
}
