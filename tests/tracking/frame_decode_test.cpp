// The frame decoders both sources share: intact PNG and JPEG frames come
// out as OpenCV's own decoders gave them, damaged ones and other formats
// are refused, a Motion-JPEG header that gives another size than the
// camera's is refused, frames that promise more than a frame can hold are
// refused or stop once the picture is full, and nothing is written to
// stderr meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>
#include <zlib.h>

#include "support/damage.h"
#include "support/in_process_tracking.h"
#include "tracking/frame_decode.h"

// Every TurboJPEG handle the decoders take and give back, counted on the
// way to the library's own functions.
std::atomic<int> liveDecoders{0};

extern "C" tjhandle tjInitDecompress()
{
    static const auto real = reinterpret_cast<tjhandle (*)()>(dlsym(RTLD_NEXT, "tjInitDecompress"));
    const tjhandle handle = real();
    if (handle != nullptr)
        ++liveDecoders;
    return handle;
}

extern "C" int tjDestroy(tjhandle handle)
{
    static const auto real = reinterpret_cast<int (*)(tjhandle)>(dlsym(RTLD_NEXT, "tjDestroy"));
    if (handle != nullptr)
        --liveDecoders;
    return real(handle);
}

namespace {

cv::Mat noise(int type)
{
    cv::Mat frame(48, 64, type);
    cv::theRNG().state = 20261224;
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255));
    return frame;
}

std::string encode(const cv::Mat& frame, const char* extension, const std::vector<int>& params = {})
{
    std::vector<unsigned char> bytes;
    if (!cv::imencode(extension, frame, bytes, params))
        throw std::runtime_error(std::string("cannot encode ") + extension);
    return std::string(bytes.begin(), bytes.end());
}

// What OpenCV's own decoder made of the same bytes, as the replay took
// frames before.
cv::Mat asOpenCvDecodes(const std::string& bytes)
{
    return cv::imdecode(std::vector<unsigned char>(bytes.begin(), bytes.end()), cv::IMREAD_UNCHANGED);
}

bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(FrameDecode, IntactFramesComeOutAsOpenCvsOwnDecodersGaveThem)
{
    const cv::Mat grey = noise(CV_8UC1);
    cv::Mat greyAsBgr;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, greyAsBgr);
    struct Case {
        const char* name;
        std::string bytes;
        int type;
    };
    const Case cases[] = {
        {"an 8-bit colour PNG", encode(noise(CV_8UC3), ".png"), CV_8UC3},
        {"an 8-bit grey PNG", encode(grey, ".png"), CV_8UC1},
        {"a PNG with transparency", encode(noise(CV_8UC4), ".png"), CV_8UC4},
        {"a 16-bit colour PNG", encode(noise(CV_16UC3), ".png"), CV_16UC3},
        {"a 16-bit grey PNG", encode(noise(CV_16UC1), ".png"), CV_16UC1},
        {"a colour JPEG", encode(noise(CV_8UC3), ".jpg"), CV_8UC3},
    };
    CapturedOutput err(CapturedOutput::standardError);
    const int decoders = liveDecoders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat decoded = decodeFrameFile(c.bytes);
        EXPECT_EQ(decoded.type(), c.type);
        EXPECT_TRUE(samePixels(decoded, asOpenCvDecodes(c.bytes)));
    }
    // A grey JPEG comes as BGR with three equal channels, which the
    // upright copy makes of OpenCV's one channel too.
    const std::string greyJpeg = encode(grey, ".jpg");
    cv::Mat opencvs;
    cv::merge(std::vector<cv::Mat>(3, asOpenCvDecodes(greyJpeg)), opencvs);
    EXPECT_TRUE(samePixels(decodeFrameFile(greyJpeg), opencvs)) << "a grey JPEG";
    EXPECT_EQ(liveDecoders, decoders);
    EXPECT_EQ(err.take(), "");
}

// A chunk of a PNG: length, name, data, checksum.
std::string pngChunk(const std::string& name, const std::string& data)
{
    std::string chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += static_cast<char>(data.size() >> shift);
    chunk += name + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += static_cast<char>(crc >> shift);
    return chunk;
}

TEST(FrameDecode, DamagedFramesAndOtherFormatsAreRefusedSilently)
{
    const cv::Mat frame = noise(CV_8UC3);
    std::string badChecksum = encode(frame, ".png");
    const std::size_t idat = badChecksum.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    badChecksum[idat + 8] = static_cast<char>(badChecksum[idat + 8] ^ 0x55);
    const std::string jpeg = encode(frame, ".jpg");
    // A text chunk before the picture whose checksum fails: libpng warns.
    const std::string png = encode(frame, ".png");
    std::string badText = pngChunk("tEXt", std::string("Comment\0torn", 12));
    badText.back() = static_cast<char>(badText.back() ^ 1);
    const std::string badTextPng = png.substr(0, 33) + badText + png.substr(33);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a truncated PNG", truncatedPng(frame)},
        {"a PNG whose data fails its checksum", badChecksum},
        {"a PNG whose text chunk fails its checksum", badTextPng},
        {"a JPEG cut short", jpeg.substr(0, jpeg.size() * 2 / 3)},
        {"a damaged JPEG the library would decode with warnings", damagedJpeg(frame)},
        {"a PNG signature and nothing more", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"a JPEG start and nothing more", std::string("\xff\xd8\xff", 3)},
        {"no bytes", ""},
        {"random bytes", std::string(500, '\x5a')},
        {"a BMP", encode(frame, ".bmp")},
    };
    CapturedOutput err(CapturedOutput::standardError);
    const int decoders = liveDecoders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decodeFrameFile(c.bytes).empty());
        // A refused frame gives its decoder back too.
        EXPECT_EQ(liveDecoders, decoders);
    }
    EXPECT_EQ(err.take(), "");
}

// A camera's frames are baseline ones of its size: another size, or a
// progressive frame (whose scans can number thousands), is refused.
TEST(FrameDecode, CameraFramesOfAnotherSizeOrProgressiveAreRefused)
{
    const cv::Mat frame = noise(CV_8UC3);
    const std::string baseline = encode(frame, ".jpg");
    std::vector<unsigned char> progressive;
    ASSERT_TRUE(cv::imencode(".jpg", frame, progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
    struct Case {
        const char* name;
        std::string jpeg;
        cv::Size camera;
        bool decoded;
    };
    const Case cases[] = {
        {"the camera's size", baseline, {64, 48}, true},
        {"wider than the camera's", baseline, {32, 48}, false},
        {"taller than the camera's", baseline, {64, 24}, false},
        {"smaller than the camera's", baseline, {640, 480}, false},
        {"progressive, of the camera's size", std::string(progressive.begin(), progressive.end()), {64, 48}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat bgr;
        EXPECT_EQ(decodeJpegFrame(reinterpret_cast<const unsigned char*>(c.jpeg.data()), c.jpeg.size(), c.camera, bgr),
                  c.decoded);
        EXPECT_EQ(bgr.empty(), !c.decoded);
    }
}

// A progressive JPEG of a grey frame whose every one of the 64
// coefficients comes in scans of its own, its bits from `topBit` down one
// by one: 64 x (topBit + 1) scans, each a pass over the whole picture.
std::string manyScanJpeg(const cv::Mat& grey, int topBit)
{
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&jpeg, &out, &size);
    jpeg.image_width = static_cast<JDIMENSION>(grey.cols);
    jpeg.image_height = static_cast<JDIMENSION>(grey.rows);
    jpeg.input_components = 1;
    jpeg.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&jpeg);
    std::vector<jpeg_scan_info> scans;
    for (int coefficient = 0; coefficient < 64; ++coefficient) {
        scans.push_back({1, {0}, coefficient, coefficient, 0, topBit});
        for (int bit = topBit - 1; bit >= 0; --bit)
            scans.push_back({1, {0}, coefficient, coefficient, bit + 1, bit});
    }
    jpeg.scan_info = scans.data();
    jpeg.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&jpeg, TRUE);
    for (int row = 0; row < grey.rows; ++row) {
        JSAMPROW line = const_cast<JSAMPROW>(grey.ptr(row));
        jpeg_write_scanlines(&jpeg, &line, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// An 8-bit grey PNG whose image data goes on after its rows with
// `extra` zero bytes, as in a PNG that inflates to gigabytes: split at
// the first image data chunk's end, the rows all in front.
struct PngWithMore {
    std::string throughRows;  // signature, header and the chunk holding every row
    std::string after;        // the rest: its checksum, more data, the end
};
PngWithMore pngWithDataAfterTheRows(const cv::Mat& grey, std::size_t extra)
{
    std::string raw;
    for (int row = 0; row < grey.rows; ++row)
        raw += '\0' + std::string(reinterpret_cast<const char*>(grey.ptr(row)), static_cast<std::size_t>(grey.cols));
    raw += std::string(extra, '\0');
    std::string deflated(compressBound(raw.size()), '\0');
    uLongf length = deflated.size();
    compress(reinterpret_cast<Bytef*>(&deflated[0]), &length, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    deflated.resize(length);
    std::string header;
    for (const int side : {grey.cols, grey.rows})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += static_cast<char>(side >> shift);
    header += std::string("\x08\x00\x00\x00\x00", 5);
    const std::string data = pngChunk("IDAT", deflated);
    const std::string start = std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    return {start + data.substr(0, data.size() - 4), data.substr(data.size() - 4) + pngChunk("IEND", "")};
}

// Bytes of which only the front can be read: the rest lies in memory
// that cannot be touched, so a decoder that reads it ends the process.
class FrontOnly {
public:
    FrontOnly(const std::string& front, std::size_t rest)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        frontPages_ = (front.size() + page - 1) / page * page;
        length_ = frontPages_ + (rest + page - 1) / page * page;
        map_ = static_cast<unsigned char*>(
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        start_ = map_ + frontPages_ - front.size();
        std::memcpy(start_, front.data(), front.size());
        mprotect(map_ + frontPages_, length_ - frontPages_, PROT_NONE);
        size_ = front.size() + rest;
    }
    ~FrontOnly() { munmap(map_, length_); }
    FrontOnly(const FrontOnly&) = delete;
    FrontOnly& operator=(const FrontOnly&) = delete;
    const unsigned char* data() const { return start_; }
    std::size_t size() const { return size_; }

private:
    unsigned char* map_ = nullptr;
    unsigned char* start_ = nullptr;
    std::size_t length_ = 0;
    std::size_t frontPages_ = 0;
    std::size_t size_ = 0;
};

// Frames whose header promises more than a frame can hold are refused
// before they are decoded; a progressive file is refused past a bound on
// its scans; and the limit a recording sets from its first frame holds.
TEST(FrameDecode, FramesThatPromiseTooMuchAreRefused)
{
    const cv::Mat large(4000, 5000, CV_8UC1, cv::Scalar(0));
    cv::Mat pictureGrey;
    cv::resize(noise(CV_8UC1), pictureGrey, cv::Size(640, 480));
    const std::string picture = encode(noise(CV_8UC3), ".png");
    struct Case {
        const char* name;
        std::string bytes;
        long long maxPixels;
        bool decoded;
    };
    const Case cases[] = {
        {"a PNG of 20 megapixels", encode(large, ".png"), frameMaxPixels, false},
        {"a JPEG of 20 megapixels", encode(large, ".jpg"), frameMaxPixels, false},
        {"a progressive JPEG of 704 scans", manyScanJpeg(pictureGrey, 10), frameMaxPixels, false},
        {"a progressive JPEG of 128 scans", manyScanJpeg(pictureGrey, 1), frameMaxPixels, false},
        {"a progressive JPEG as libjpeg writes it", encode(pictureGrey, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}),
         frameMaxPixels, true},
        {"a PNG one pixel over a recording's limit", picture, 64 * 48 - 1, false},
        {"a PNG at a recording's limit", picture, 64 * 48, true},
        {"a JPEG one pixel over a recording's limit", encode(noise(CV_8UC3), ".jpg"), 64 * 48 - 1, false},
    };
    CapturedOutput err(CapturedOutput::standardError);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFrameFile(c.bytes, c.maxPixels).empty(), !c.decoded);
    }
    EXPECT_EQ(err.take(), "");
}

// A PNG whose image data inflates on far beyond its rows: decoding stops
// once every row is in, without reading a byte more.
TEST(FrameDecode, APngStopsOnceItsRowsAreIn)
{
    const cv::Mat grey = noise(CV_8UC1);
    const PngWithMore png = pngWithDataAfterTheRows(grey, std::size_t{64} << 20);
    const FrontOnly bytes(png.throughRows, png.after.size());
    cv::Mat decoded;
    CapturedOutput err(CapturedOutput::standardError);
    ASSERT_TRUE(decodePngFrame(bytes.data(), bytes.size(), decoded));
    EXPECT_TRUE(samePixels(decoded, grey));
    EXPECT_EQ(err.take(), "");
}

}  // namespace
