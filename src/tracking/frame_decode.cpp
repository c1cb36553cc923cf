// Decoding frames, silently: TurboJPEG for JPEG, libpng for PNG.
#include "tracking/frame_decode.h"

#include <climits>
#include <cstring>
#include <memory>

#include <png.h>
#include <turbojpeg.h>

namespace {

bool sizeWithinLimit(long long width, long long height)
{
    return width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX && width * height <= frameMaxPixels;
}

bool startsWith(const std::string& bytes, const char* signature, std::size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// Releases what libpng holds for an image, however decoding ends.
struct PngRelease {
    png_image& image;
    ~PngRelease() { png_image_free(&image); }
};

}  // namespace

bool decodeJpegFrame(const unsigned char* bytes, std::size_t size, cv::Size expected, cv::Mat& bgr)
{
    if (size == 0 || size > ULONG_MAX)
        return false;
    // Released on every path.
    const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    if (!decoder)
        return false;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colourspace) != 0)
        return false;
    // A header that lies about the size would have the frame decoded at
    // that size, however large.
    if (!expected.empty() && cv::Size(width, height) != expected)
        return false;
    if (!sizeWithinLimit(width, height))
        return false;
    cv::Mat decoded(height, width, CV_8UC3);
    // The first warning is the first sign of damage: decoding stops there.
    if (tjDecompress2(decoder.get(), bytes, static_cast<unsigned long>(size), decoded.data, width,
                      static_cast<int>(decoded.step), height, TJPF_BGR, TJFLAG_STOPONWARNING) != 0)
        return false;
    bgr = decoded;
    return true;
}

bool decodePngFrame(const unsigned char* bytes, std::size_t size, cv::Mat& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    const PngRelease release{png};
    // A warning counts as damage, as for JPEG.
    if (png_image_begin_read_from_memory(&png, bytes, size) == 0 || png.warning_or_error != 0)
        return false;
    if (!sizeWithinLimit(png.width, png.height))
        return false;
    // Channels and depth as the file has them; grey with transparency
    // comes as BGRA, as OpenCV's own decoder gave it.
    const bool sixteenBit = (png.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0 || alpha;
    png.format = (colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY) | (alpha ? PNG_FORMAT_FLAG_ALPHA : 0U) |
                 (sixteenBit ? PNG_FORMAT_FLAG_LINEAR : 0U);
    const int channels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(png.format));
    cv::Mat decoded(static_cast<int>(png.height), static_cast<int>(png.width),
                    CV_MAKETYPE(sixteenBit ? CV_16U : CV_8U, channels));
    if (png_image_finish_read(&png, nullptr, decoded.data, 0, nullptr) == 0 || png.warning_or_error != 0)
        return false;
    image = decoded;
    return true;
}

cv::Mat decodeFrameFile(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    cv::Mat frame;
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8))
        decodePngFrame(data, bytes.size(), frame);
    else if (startsWith(bytes, "\xff\xd8\xff", 3))
        decodeJpegFrame(data, bytes.size(), cv::Size(), frame);
    return frame;
}
