// The frame decoders both sources share: intact PNG and JPEG frames come
// out as OpenCV's own decoders gave them, damaged ones and other formats
// are refused, a Motion-JPEG header that gives another size than the
// camera's is refused, and nothing is written to stderr meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/damage.h"
#include "support/tracking.h"
#include "tracking/frame_decode.h"

namespace {

cv::Mat noise(int type)
{
    cv::Mat frame(48, 64, type);
    cv::theRNG().state = 20261224;
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255));
    return frame;
}

std::string encode(const cv::Mat& frame, const char* extension)
{
    std::vector<unsigned char> bytes;
    if (!cv::imencode(extension, frame, bytes))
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
    EXPECT_EQ(err.take(), "");
}

TEST(FrameDecode, DamagedFramesAndOtherFormatsAreRefusedSilently)
{
    const cv::Mat frame = noise(CV_8UC3);
    std::string badChecksum = encode(frame, ".png");
    const std::size_t idat = badChecksum.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    badChecksum[idat + 8] = static_cast<char>(badChecksum[idat + 8] ^ 0x55);
    const std::string jpeg = encode(frame, ".jpg");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a truncated PNG", truncatedPng(frame)},
        {"a PNG whose data fails its checksum", badChecksum},
        {"a JPEG cut short", jpeg.substr(0, jpeg.size() * 2 / 3)},
        {"a damaged JPEG the library would decode with warnings", damagedJpeg(frame)},
        {"a PNG signature and nothing more", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"a JPEG start and nothing more", std::string("\xff\xd8\xff", 3)},
        {"no bytes", ""},
        {"random bytes", std::string(500, '\x5a')},
        {"a BMP", encode(frame, ".bmp")},
    };
    CapturedOutput err(CapturedOutput::standardError);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decodeFrameFile(c.bytes).empty());
    }
    EXPECT_EQ(err.take(), "");
}

TEST(FrameDecode, CameraFramesWhoseHeaderGivesAnotherSizeAreRefused)
{
    const std::string jpeg = encode(noise(CV_8UC3), ".jpg");
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    struct Case {
        const char* name;
        cv::Size camera;
        bool decoded;
    };
    const Case cases[] = {
        {"the camera's size", {64, 48}, true},
        {"wider than the camera's", {32, 48}, false},
        {"taller than the camera's", {64, 24}, false},
        {"smaller than the camera's", {640, 480}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat bgr;
        EXPECT_EQ(decodeJpegFrame(bytes, jpeg.size(), c.camera, bgr), c.decoded);
        EXPECT_EQ(bgr.empty(), !c.decoded);
    }
}

}  // namespace
