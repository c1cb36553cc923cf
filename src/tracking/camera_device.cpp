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
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include <opencv2/core.hpp>

#include "tracking/camera.h"

namespace {

// The shortest wait the capture library's readiness poll takes: 1 ms.
constexpr int64_t readyTimeoutNs = 1;
// More frames than the driver's buffers cannot be ready at once.
constexpr int maxFramesPerTick = 8;

constexpr int fourcc(char a, char b, char c, char d)
{
    return static_cast<unsigned char>(a) | static_cast<unsigned char>(b) << 8 | static_cast<unsigned char>(c) << 16 |
           static_cast<unsigned char>(d) << 24;
}

struct QuietJpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

void abandonJpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<QuietJpegErrors*>(info->err)->escape, 1);
}

// A warning is the first sign of damage: decoding stops there.
void abandonJpegOnWarning(j_common_ptr info, int level)
{
    if (level < 0)
        abandonJpeg(info);
}

void printNothing(j_common_ptr /*info*/) {}

// The JPEG library's decoder, released however decoding ends: refused,
// abandoned or left by an exception.
struct JpegDecoder {
    JpegDecoder()
    {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = abandonJpeg;
        errors.manager.emit_message = abandonJpegOnWarning;
        errors.manager.output_message = printNothing;
    }
    // Frees what the library allocated; nothing before it was created.
    ~JpegDecoder() { jpeg_destroy_decompress(&info); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    jpeg_decompress_struct info{};
    QuietJpegErrors errors{};
};

// Decodes one Motion-JPEG frame to BGR. A damaged frame (cut short,
// corrupt data, a header giving another size than the camera's) is
// refused rather than shown half grey, at the first sign of damage, and
// the JPEG library's complaints about it stay off stderr.
bool decodeJpeg(const cv::Mat& bytes, cv::Size cameraSize, cv::Mat& bgr)
{
    JpegDecoder decoder;
    jpeg_decompress_struct& info = decoder.info;
    // Every library call that fails comes back here; only the decoder,
    // made before this point, is alive on the way.
    if (setjmp(decoder.errors.escape) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data, static_cast<unsigned long>(bytes.total() * bytes.elemSize()));
    jpeg_read_header(&info, TRUE);
    // A header that lies about the size would have the frame decoded at
    // that size, however large.
    if (static_cast<long long>(info.image_width) != cameraSize.width ||
        static_cast<long long>(info.image_height) != cameraSize.height)
        return false;
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    bgr.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width), CV_8UC3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bgr.ptr(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

class NewestFrameCapture : public cv::VideoCapture {
public:
    NewestFrameCapture() : cv::VideoCapture(cameraDevice, cv::CAP_V4L2)
    {
        if (!isOpened())
            return;
        const int format = static_cast<int>(get(cv::CAP_PROP_FOURCC));
        // Motion-JPEG frames come as they are and are decoded here.
        jpeg_ = format == fourcc('M', 'J', 'P', 'G') || format == fourcc('J', 'P', 'E', 'G');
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
        if (!decodeJpeg(bytes_, size_, bgr))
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
