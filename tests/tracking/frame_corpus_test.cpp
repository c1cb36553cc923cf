// Every common form of a frame file decodes to the picture OpenCV's own
// reader gives for it, and the face in it is found: one face picture
// saved by ImageMagick and by OpenCV as PNG of every depth, channel
// layout, palette and interlacing, with and without the chunks that say
// how to show it (gamma, chromaticities, sRGB, a colour profile, a
// background), and as baseline, progressive, grey and subsampled JPEG.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include "support/damage.h"
#include "support/face_expect.h"
#include "support/in_process_tracking.h"
#include "support/photos.h"
#include "support/program_process.h"
#include "support/temp_dir.h"
#include "tracking/frame_copy.h"
#include "tracking/frame_decode.h"

namespace {

// An sRGB profile from Debian's libgs-common.
const char* const srgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

// The face square sits in the middle of the picture, so the circle the test expects has its centre
// at (320, 240) and a radius of 150 / 2 = 75.
const cv::Size pictureSize(640, 480);
const cv::Point2d faceCentre(320, 240);
constexpr double faceSide = 150;

// The caller must make sure that four bytes exist from `at` on, because [] checks nothing. The
// cast to unsigned char comes before the widening: where char is signed, a byte such as 0x89 would
// otherwise become 0xffffff89 and spoil the bytes above it. The bytes 00 00 00 0d give 13.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at)
{
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

// What a PNG is, from its header and the names of its chunks: "PNG 16-bit
// type 2 interlaced gAMA cHRM ..."; the chunks the picture cannot do
// without (IHDR, PLTE, IDAT, IEND) are left out, and so are text and
// time, which writers add as they like.
std::string pngForm(const std::string& bytes)
{
    // The offsets count from the file's start: 8 bytes of signature, 8 of IHDR's length and name,
    // then width and height at 16 and 20, so depth is at 24, colour type at 25 and interlacing at
    // 28. at() throws if the file is shorter than that.
    std::string form = "PNG " + std::to_string(static_cast<unsigned char>(bytes.at(24))) + "-bit type " +
                       std::to_string(static_cast<unsigned char>(bytes.at(25))) +
                       (bytes.at(28) != 0 ? " interlaced" : "");
    std::string seen;
    // A chunk's length counts its data only; the other 12 bytes are the length, the name and the
    // checksum. IHDR, with 13 bytes of data, therefore leads from 8 to 33. The condition keeps the
    // length and name inside the string.
    for (std::size_t at = 8; at + 8 <= bytes.size(); at += 12 + bigEndian(bytes, at)) {
        const std::string name = bytes.substr(at + 4, 4);
        // The spaces in the list keep a four-letter name from matching across two neighbours.
        const bool told = std::string("IHDR PLTE IDAT IEND tEXt zTXt iTXt tIME").find(name) != std::string::npos;
        // A chunk that comes more than once is named once, where it first appears, so the expected
        // strings in the test depend on the order in which the writer puts the chunks.
        if (!told && seen.find(name) == std::string::npos)
            seen += " " + name;
    }
    return form + seen;
}

// What a JPEG is, from its frame header: baseline or progressive, and how
// its colour is sampled ("grey", "4:2:0", "4:2:2", "4:4:4").
std::string jpegForm(const std::string& bytes)
{
    // Starts behind the two-byte start marker. A segment is 0xff, its marker and a two-byte length
    // that includes itself, so the low half of the four bytes read is the length: ff e0 00 10
    // gives 16, and the step is 18. The walk relies on the frame header coming before the
    // compressed scan data, which has no such lengths.
    for (std::size_t at = 2; at + 4 <= bytes.size(); at += 2 + (bigEndian(bytes, at) & 0xffff)) {
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        // 0xc0 is baseline, 0xc1 extended sequential, which is reported as baseline too, and 0xc2
        // progressive.
        if (marker != 0xc0 && marker != 0xc1 && marker != 0xc2)
            continue;
        const std::string kind = marker == 0xc2 ? "JPEG progressive " : "JPEG baseline ";
        // Marker, length, precision, height and width take 2 + 2 + 1 + 2 + 2 = 9 bytes, so the
        // component count follows at 9, the first component's id at 10 and its sampling at 11.
        const int components = static_cast<unsigned char>(bytes.at(at + 9));
        if (components == 1)
            return kind + "grey";
        // Only the first component, the brightness, is looked at: 0x22 gives "4:2:0", 0x21 gives
        // "4:2:2", and whatever is not two across, such as 0x11, counts as "4:4:4".
        const int sampling = static_cast<unsigned char>(bytes.at(at + 11));
        const int across = sampling >> 4;
        const int down = sampling & 0xf;
        return kind + (across == 2 && down == 2 ? "4:2:0" : across == 2 ? "4:2:2" : "4:4:4");
    }
    return "JPEG without a frame header";
}

// Whatever lacks the PNG signature is read as a JPEG. An empty or foreign file then normally ends
// as "JPEG without a frame header", which equals no expected form, so the test fails on it.
std::string formOf(const std::string& bytes)
{
    return bytes.compare(0, 4, "\x89PNG") == 0 ? pngForm(bytes) : jpegForm(bytes);
}

// The PNG with one more chunk after its header, as other writers put it.
std::string withChunk(const std::string& png, const std::string& name, const std::string& data)
{
    // The length goes first, highest byte first, and counts the data alone: one byte of data gives
    // 00 00 00 01.
    std::string chunk(4, '\0');
    for (int i = 0; i < 4; ++i)
        chunk[i] = static_cast<char>(data.size() >> (24 - 8 * i));
    chunk += name + data;
    // The checksum covers name and data but not the length, hence the 4 bytes skipped at the
    // front.
    const std::uint32_t crc =
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    for (int i = 0; i < 4; ++i)
        chunk += static_cast<char>(crc >> (24 - 8 * i));
    // Signature, the 12 bytes around a chunk's data, and IHDR's 13 bytes of data: the new chunk
    // starts at 33. An sRGB chunk has to stand before the palette and the image data, which this
    // place ensures.
    const std::size_t afterHeader = 8 + 12 + 13;
    return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

// The picture, saved once by OpenCV; the forms are made from it.
class FrameCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // PNG loses nothing, so ImageMagick, which reads the file, and byOpenCv, which uses
        // `picture_` itself, start from the same pixels.
        picture_ = astronaut().frameWithFace(pictureSize, faceCentre, faceSide);
        ASSERT_TRUE(cv::imwrite(path("picture.png"), picture_));
    }
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

    // ImageMagick turns the picture into `name` with `args` in between; a
    // last argument such as "PNG48:" names the output's form.
    std::string byImageMagick(const std::string& name, std::vector<std::string> args) const
    {
        std::string output = path(name);
        // "PNG48:" goes in front of the output path for convert alone; the file is read back under
        // its plain path. Without such an argument the extension in `name` decides the format. The
        // last argument must not be an empty string, as its last character is looked at.
        if (!args.empty() && args.back().back() == ':') {
            output.insert(0, args.back());
            args.pop_back();
        }
        // The order matters: convert applies the options to the picture read before them, and
        // takes the last argument as the output.
        std::vector<std::string> command{path("picture.png")};
        command.insert(command.end(), args.begin(), args.end());
        command.push_back(output);
        runTool("convert", command);
        return readWholeFile(path(name));
    }
    // OpenCV writes the picture, brought to `type`, as `name`.
    std::string byOpenCv(const std::string& name, int type, const std::vector<int>& params = {}) const
    {
        // This shares its pixels with `picture_`. The conversions below change the type, so OpenCV
        // gives `converted` memory of its own and the fixture's picture stays as it was.
        cv::Mat converted = picture_;
        if (CV_MAT_CN(type) == 1)
            cv::cvtColor(picture_, converted, cv::COLOR_BGR2GRAY);
        else if (CV_MAT_CN(type) == 4)
            cv::cvtColor(picture_, converted, cv::COLOR_BGR2BGRA);
        // 257 is 65535 / 255, so the full 8-bit range fills the 16-bit one: 255 becomes 65535 and
        // 128 becomes 32896, or 0x8080.
        if (CV_MAT_DEPTH(type) == CV_16U)
            converted.convertTo(converted, CV_16U, 257);
        if (!cv::imwrite(path(name), converted, params))
            throw std::runtime_error("OpenCV cannot write " + name);
        return readWholeFile(path(name));
    }

    TempDir dir_{"velmora-corpus"};
    cv::Mat picture_;
};

TEST_F(FrameCorpus, EveryFormDecodesAsOpenCvReadsItAndTheFaceIsFound)
{
    // Pixels of this colour become fully transparent, which gives the output an alpha channel or,
    // with a palette, a tRNS chunk.
    const std::vector<std::string> background{"-transparent", "rgb(160,160,160)"};
    const std::vector<std::string> grey{"-colorspace", "Gray"};
    struct Form {
        const char* name;
        // Called only when the form's turn comes in the loop, so a failure while writing falls
        // under that form's trace.
        std::function<std::string()> write;
        const char* form;  // what the file must be, as formOf says it
    };
    // The returned function runs after this call has ended, so it holds its own copy of the
    // arguments.
    auto im = [this](const char* name, std::vector<std::string> args) {
        return [this, name, args] { return byImageMagick(name, args); };
    };
    auto ocv = [this](const char* name, int type, std::vector<int> params = {}) {
        return [this, name, type, params] { return byOpenCv(name, type, params); };
    };
    // `a` is a copy, so `background` and `grey` can serve several rows. An output prefix such as
    // "PNG64:" must end up last, where byImageMagick looks for it.
    auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // clang-format off
    const Form forms[] = {
        {"ImageMagick, 8-bit colour", im("rgb8.png", {"PNG24:"}), "PNG 8-bit type 2 gAMA cHRM bKGD"},
        {"ImageMagick, 16-bit colour", im("rgb16.png", {"PNG48:"}), "PNG 16-bit type 2 gAMA cHRM bKGD"},
        {"ImageMagick, 16-bit colour, no gamma", im("rgb16-bare.png", {"-define", "png:exclude-chunks=gAMA,cHRM,bKGD", "PNG48:"}), "PNG 16-bit type 2"},
        {"ImageMagick, 8-bit colour, gamma 1.0", im("rgb8-linear.png", {"-set", "gamma", "1.0", "PNG24:"}), "PNG 8-bit type 2 gAMA cHRM bKGD"},
        {"ImageMagick, 16-bit colour, gamma 0.8", im("rgb16-g08.png", {"-set", "gamma", "0.8", "PNG48:"}), "PNG 16-bit type 2 gAMA cHRM bKGD"},
        {"ImageMagick, 8-bit colour, a colour profile", im("rgb8-icc.png", {"-profile", srgbProfile, "PNG24:"}), "PNG 8-bit type 2 iCCP cHRM bKGD"},
        {"ImageMagick, 16-bit colour, a colour profile", im("rgb16-icc.png", {"-profile", srgbProfile, "PNG48:"}), "PNG 16-bit type 2 iCCP cHRM bKGD"},
        {"ImageMagick, 8-bit colour and transparency", im("rgba8.png", joined(background, {"PNG32:"})), "PNG 8-bit type 6 gAMA cHRM bKGD"},
        {"ImageMagick, 16-bit colour and transparency", im("rgba16.png", joined(background, {"PNG64:"})), "PNG 16-bit type 6 gAMA cHRM bKGD"},
        {"ImageMagick, 8-bit grey", im("grey8.png", grey), "PNG 8-bit type 0 gAMA bKGD"},
        {"ImageMagick, 16-bit grey", im("grey16.png", joined(grey, {"-depth", "16"})), "PNG 16-bit type 0 gAMA bKGD"},
        {"ImageMagick, 4-bit grey", im("grey4.png", joined(grey, {"-depth", "4"})), "PNG 4-bit type 0 gAMA bKGD"},
        {"ImageMagick, 8-bit grey and transparency", im("greya8.png", joined(grey, joined(background, {"-define", "png:color-type=4"}))), "PNG 8-bit type 4 gAMA bKGD"},
        {"ImageMagick, 16-bit grey and transparency", im("greya16.png", joined(grey, joined(background, {"-depth", "16", "-define", "png:color-type=4"}))), "PNG 16-bit type 4 gAMA bKGD"},
        {"ImageMagick, palette", im("palette.png", {"PNG8:"}), "PNG 8-bit type 3 gAMA cHRM bKGD"},
        {"ImageMagick, palette and transparency", im("palette-t.png", joined(background, {"PNG8:"})), "PNG 8-bit type 3 gAMA cHRM tRNS bKGD"},
        {"ImageMagick, 8-bit colour, interlaced", im("rgb8-il.png", {"-interlace", "PNG", "PNG24:"}), "PNG 8-bit type 2 interlaced gAMA cHRM bKGD"},
        {"ImageMagick, 16-bit colour, interlaced", im("rgb16-il.png", {"-interlace", "PNG", "PNG48:"}), "PNG 16-bit type 2 interlaced gAMA cHRM bKGD"},
        {"OpenCV, 8-bit colour", ocv("cv-rgb8.png", CV_8UC3), "PNG 8-bit type 2"},
        {"OpenCV, 16-bit colour", ocv("cv-rgb16.png", CV_16UC3), "PNG 16-bit type 2"},
        {"OpenCV, 16-bit colour, an sRGB chunk added", [&] { return withChunk(byOpenCv("cv-rgb16-srgb.png", CV_16UC3), "sRGB", std::string(1, '\0')); }, "PNG 16-bit type 2 sRGB"},
        {"OpenCV, 8-bit colour and transparency", ocv("cv-rgba8.png", CV_8UC4), "PNG 8-bit type 6"},
        {"OpenCV, 16-bit colour and transparency", ocv("cv-rgba16.png", CV_16UC4), "PNG 16-bit type 6"},
        {"OpenCV, 8-bit grey", ocv("cv-grey8.png", CV_8UC1), "PNG 8-bit type 0"},
        {"OpenCV, 16-bit grey", ocv("cv-grey16.png", CV_16UC1), "PNG 16-bit type 0"},
        {"ImageMagick, baseline JPEG 4:2:0", im("b420.jpg", {"-quality", "90", "-sampling-factor", "4:2:0"}), "JPEG baseline 4:2:0"},
        {"ImageMagick, baseline JPEG 4:2:2", im("b422.jpg", {"-quality", "90", "-sampling-factor", "4:2:2"}), "JPEG baseline 4:2:2"},
        {"ImageMagick, baseline JPEG 4:4:4", im("b444.jpg", {"-quality", "90", "-sampling-factor", "4:4:4"}), "JPEG baseline 4:4:4"},
        {"ImageMagick, progressive JPEG", im("p444.jpg", {"-quality", "90", "-interlace", "JPEG"}), "JPEG progressive 4:4:4"},
        {"ImageMagick, grey JPEG", im("grey.jpg", grey), "JPEG baseline grey"},
        {"OpenCV, baseline JPEG", ocv("cv-b.jpg", CV_8UC3), "JPEG baseline 4:2:0"},
        {"OpenCV, progressive JPEG", ocv("cv-p.jpg", CV_8UC3, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), "JPEG progressive 4:2:0"},
        {"OpenCV, grey JPEG", ocv("cv-grey.jpg", CV_8UC1), "JPEG baseline grey"},
    };
    // clang-format on
    CapturedOutput err(CapturedOutput::standardError);
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string bytes = f.write();
        // Without this, a tool that wrote another depth or other chunks would leave the row
        // passing while it tested a different form. A mismatch ends the whole test, later forms
        // included.
        ASSERT_EQ(formOf(bytes), f.form);
        // The name has no extension and serves every form; imread picks its decoder by the file's
        // content.
        const std::string file = path("as-read");
        writeWholeFile(file, bytes);
        // IMREAD_COLOR gives 8-bit blue-green-red without transparency, whatever the file holds,
        // so the upright copy has to arrive at that type from 16-bit, grey and transparent frames
        // too.
        const cv::Mat opencvs = cv::imread(file, cv::IMREAD_COLOR);
        ASSERT_FALSE(opencvs.empty());

        cv::Mat ours;
        ASSERT_TRUE(uprightCopy(decodeFrameFile(bytes), ours));
        // Size and type come first because cv::norm throws when they differ.
        ASSERT_EQ(ours.size(), opencvs.size());
        ASSERT_EQ(ours.type(), opencvs.type());
        // The largest difference in any channel of any pixel counts: 128 against 129 passes, 128
        // against 130 does not.
        EXPECT_LE(cv::norm(ours, opencvs, cv::NORM_INF), 1);

        const std::vector<cv::Rect> faces = halfSizeFaces(ours);
        // Has to stop the test on failure, since faces[0] is read next.
        ASSERT_EQ(faces.size(), 1U);
        const ExpectedCircle circle = circleFor(faces[0]);
        // Both tolerances are fractions of the face's side, so they scale with `faceSide`; the
        // radius is held against 75.
        EXPECT_LE(cv::norm(cv::Point2d(circle.centre) - faceCentre), onFaceCentreTolerance * faceSide);
        EXPECT_NEAR(circle.radius, faceSide / 2, onFaceRadiusTolerance * faceSide);
    }
    // Taken once after the loop, so text found here may come from any of the forms.
    EXPECT_EQ(err.take(), "");
}

}  // namespace
