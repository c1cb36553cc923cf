// A seeded random sweep of the tracking step: frames of any size, channel
// count, depth and content go through the real tick path (the camera's
// read, the upright copy, the cascade, the circle, "result") and nothing
// may crash, throw or write to stderr. Faces pasted large into ordinary
// colour frames must still be found.
//
// Usage: detect_sweep --inputs N --seed S [--first K]
// Input K of a seed is the same whatever N is, so a failure reported for
// input K is replayed alone with --first K --inputs 1.
//
// Most inputs also go through the decoders once more, as a recording
// would hold them: encoded as PNG or JPEG, most of them damaged (cut
// short, bytes flipped, a run zeroed, junk after a cut), written as the
// next file of an image sequence and read by the replay build's frame
// source. libpng and libjpeg may say nothing on stderr either, and an
// intact frame must be played.
//
// The sweep runs in a child process with its stderr going to a file; the
// parent owns the X server, waits for the child and fails if it died, did
// not exit with 0, or wrote anything at all (a sanitizer report included).
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "shell.h"
#include "support/damage.h"
#include "support/gl_context.h"
#include "tracking/camera.h"
#include "tracking/quiet.h"
#include "support/photos.h"
#include "support/xvfb.h"
#include "tracking/tracking.h"
#include "view/FaceObservation.h"

// For the sanitized build. Showing a frame of a few pixels makes Qt
// measure a font for the "result" window, and fontconfig keeps a few
// hundred bytes of its parsed configuration for good. Which suppressions
// matched is no report of a fault, so it stays off the watched stderr.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

namespace {

// A face this large, whole and on a calm background is one any viewer
// would call obvious; the cascade must find most of them.
constexpr double clearFaceMinSide = 120;
constexpr double clearFaceMinShare = 0.9;
// Fewer clear faces than this and the share says nothing.
constexpr int clearFacesWanted = 40;
// A face counts as whole when this many sides round its centre, half a
// side plus a third for hair and neck, lie in the frame.
constexpr double wholeMargin = 0.5 + 1.0 / 3;
// How far an observation may lie from the pasted face, as a share of its
// side, and still count as that face.
constexpr double onFaceTolerance = 0.25;
// The detector never reports a face under 30 x 30 half-size pixels.
constexpr float smallestRadius = 30.0f;
constexpr int maxWidth = 1000;
constexpr int maxHeight = 800;
constexpr int failuresShown = 20;

const int depths[] = {CV_8U, CV_8S, CV_16U, CV_16S, CV_32F, CV_64F};

const char* depthName(int depth)
{
    switch (depth) {
    case CV_8U:
        return "8U";
    case CV_8S:
        return "8S";
    case CV_16U:
        return "16U";
    case CV_16S:
        return "16S";
    case CV_32F:
        return "32F";
    default:
        return "64F";
    }
}

// The value range a camera of that depth would use for its pixels.
struct Range {
    double low, high;
};
Range fullRange(int depth)
{
    switch (depth) {
    case CV_8U:
        return {0, 255};
    case CV_8S:
        return {-128, 127};
    case CV_16U:
        return {0, 65535};
    case CV_16S:
        return {-32768, 32767};
    default:
        return {0, 1};
    }
}

// What the camera hands out on one read.
struct Shot {
    bool delivered = true;
    cv::Mat frame;
    std::string what;
    bool hasFace = false;
    bool clearFace = false;       // large, whole, 8-bit colour, calm background
    bool clearConverted = false;  // the same in another layout the tick converts
    PastedFace face{};
};

class ScriptedCapture : public cv::VideoCapture {
public:
    bool isOpened() const override { return true; }
    // A header over the shot's pixels, as a camera hands out its buffer.
    bool read(cv::OutputArray image) override
    {
        if (next_.frame.empty())
            image.release();
        else
            image.assign(next_.frame);
        return next_.delivered;
    }
    void load(const Shot& shot) { next_ = shot; }

private:
    Shot next_;
};

class Generator {
public:
    Generator(std::uint64_t seed, int input, const FacePhoto& photo) : photo_(photo)
    {
        std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                          static_cast<std::uint32_t>(input)};
        rng_.seed(seq);
        cvRng_ = cv::RNG(rng_());
    }

    Shot make()
    {
        Shot shot;
        const int kind = uniform(0, 99);
        if (kind < 6) {
            shot.delivered = false;
            shot.what = "failed read";
            return shot;
        }
        if (kind < 8) {
            // A driver that says no but leaves its last buffer behind.
            shot.delivered = false;
            shot.frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
            shot.what = "failed read with a stale frame";
            return shot;
        }
        if (kind < 11) {
            shot.what = "empty frame";
            return shot;
        }

        const bool faceFrame = kind >= 60;
        // Faces want room; most face frames get it.
        const cv::Size size =
            faceFrame && uniform(0, 2) > 0 ? cv::Size(uniform(240, maxWidth), uniform(240, maxHeight)) : pickSize();
        int channels = uniform(1, 4);
        int depth = depths[uniform(0, 5)];
        if (faceFrame && uniform(0, 1) == 0) {
            channels = 3;
            depth = CV_8U;
        }
        shot.what = std::to_string(size.width) + "x" + std::to_string(size.height) + " " + depthName(depth) + "C" +
                    std::to_string(channels);

        cv::Mat pixels;
        if (faceFrame && !size.empty())
            pixels = faceContent(size, channels, depth, shot);
        else
            pixels = plainContent(size, channels, depth, shot.what);

        // Now and then a view into a larger buffer, rows not contiguous.
        if (!pixels.empty() && uniform(0, 6) == 0) {
            const int left = uniform(1, 16), top = uniform(0, 8);
            cv::Mat buffer(pixels.rows + top + uniform(0, 8), pixels.cols + left + uniform(1, 16), pixels.type(),
                           cv::Scalar::all(0));
            cv::Mat view = buffer(cv::Rect(left, top, pixels.cols, pixels.rows));
            pixels.copyTo(view);
            pixels = view;
            shot.what += ", strided";
        }
        shot.frame = pixels;
        return shot;
    }

private:
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); }

    cv::Size pickSize()
    {
        switch (uniform(0, 9)) {
        case 0:  // tiny, down to nothing
            return cv::Size(uniform(0, 3), uniform(0, 3));
        case 1:  // one row or column or a few
            return uniform(0, 1) ? cv::Size(uniform(1, maxWidth), uniform(1, 3))
                                 : cv::Size(uniform(1, 3), uniform(1, maxHeight));
        case 2:  // very wide or very tall
            return uniform(0, 1) ? cv::Size(uniform(400, maxWidth), uniform(4, 40))
                                 : cv::Size(uniform(4, 40), uniform(300, maxHeight));
        case 3: {  // what cameras deliver
            const cv::Size usual[] = {{640, 480}, {320, 240}, {160, 120}, {800, 600}, {960, 720}, {1000, 562}};
            return usual[uniform(0, 5)];
        }
        default:
            return cv::Size(uniform(2, maxWidth), uniform(2, maxHeight));
        }
    }

    // Values in [0, 1] of one of the calm patterns, one channel, doubles.
    cv::Mat unitPattern(cv::Size size, std::string& what)
    {
        cv::Mat unit(size, CV_64FC1);
        const int pattern = uniform(0, 3);
        const double a = real(0, 1), b = real(0, 1);
        const int cell = uniform(1, 64);
        what += pattern == 0   ? ", constant"
                : pattern == 1 ? ", ramp across"
                : pattern == 2 ? ", ramp down"
                               : ", checks";
        for (int y = 0; y < size.height; ++y) {
            double* row = unit.ptr<double>(y);
            for (int x = 0; x < size.width; ++x) {
                switch (pattern) {
                case 0:
                    row[x] = a;
                    break;
                case 1:
                    row[x] = size.width > 1 ? a + (b - a) * x / (size.width - 1) : a;
                    break;
                case 2:
                    row[x] = size.height > 1 ? a + (b - a) * y / (size.height - 1) : a;
                    break;
                default:
                    row[x] = ((x / cell + y / cell) % 2) ? a : b;
                    break;
                }
            }
        }
        return unit;
    }

    // Noise over the depth's whole range, a calm pattern per channel, or
    // for floating-point frames values far outside [0, 1], NaN and infinity.
    cv::Mat plainContent(cv::Size size, int channels, int depth, std::string& what)
    {
        cv::Mat m(size, CV_MAKETYPE(depth, channels));
        if (size.empty())
            return m;
        const Range r = fullRange(depth);
        const int content = uniform(0, 9);
        if (content < 4) {
            what += ", noise";
            const bool floating = depth == CV_32F || depth == CV_64F;
            const double span = floating && uniform(0, 2) == 0 ? 1e6 : 0;
            cvRng_.fill(m, cv::RNG::UNIFORM, cv::Scalar::all(r.low - span), cv::Scalar::all(r.high + span));
        } else {
            std::vector<cv::Mat> planes;
            for (int c = 0; c < channels; ++c) {
                cv::Mat plane;
                unitPattern(size, what).convertTo(plane, depth, r.high - r.low, r.low);
                planes.push_back(plane);
            }
            cv::merge(planes, m);
        }
        if ((depth == CV_32F || depth == CV_64F) && uniform(0, 3) == 0) {
            what += ", NaN and infinity";
            const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1e300};
            cv::Mat flat = m.reshape(1, 1);
            const int n = std::max(1, static_cast<int>(flat.total() / 50));
            for (int i = 0; i < n; ++i) {
                const int at = uniform(0, static_cast<int>(flat.total()) - 1);
                const double v = odd[uniform(0, 3)];
                if (depth == CV_32F)
                    flat.at<float>(0, at) = static_cast<float>(v);
                else
                    flat.at<double>(0, at) = v;
            }
        }
        return m;
    }

    // The photograph's face pasted at a random place and size on a plain,
    // ramped or noisy 8-bit colour frame, then brought to the wanted
    // channel count and depth the way a camera of that kind would show it.
    cv::Mat faceContent(cv::Size size, int channels, int depth, Shot& shot)
    {
        cv::Mat colour(size, CV_8UC3);
        const int background = uniform(0, 3);
        bool calm = true;
        if (background == 0) {
            colour.setTo(plainBackground);
            shot.what += ", plain";
        } else if (background == 1) {
            colour.setTo(cv::Scalar(uniform(0, 255), uniform(0, 255), uniform(0, 255)));
            shot.what += ", flat colour";
        } else if (background == 2) {
            std::vector<cv::Mat> planes;
            for (int c = 0; c < 3; ++c) {
                cv::Mat plane;
                unitPattern(size, shot.what).convertTo(plane, CV_8U, 255);
                planes.push_back(plane);
            }
            cv::merge(planes, colour);
        } else {
            cvRng_.fill(colour, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
            shot.what += ", noise";
            calm = false;
        }

        // Half the faces lie wholly inside the frame where it has room,
        // the others anywhere, of any size, cut off by the border or not.
        const double longest = std::max(size.width, size.height);
        const double roomy = std::min(size.width, size.height) / (2 * wholeMargin);
        double side;
        cv::Point2d centre;
        if (roomy >= 70 && uniform(0, 1) == 0) {
            side = roomy > clearFaceMinSide && uniform(0, 1) ? real(clearFaceMinSide, roomy) : real(60, roomy);
            const double reach = wholeMargin * side;
            centre = cv::Point2d(real(reach, size.width - reach), real(reach, size.height - reach));
        } else {
            side = real(20, std::max(40.0, 0.7 * longest));
            centre = cv::Point2d(real(-0.1, 1.1) * size.width, real(-0.1, 1.1) * size.height);
        }
        shot.face = photo_.paste(colour, centre, side);
        shot.hasFace = true;
        shot.what += ", face " + std::to_string(cvRound(shot.face.side)) + " px at (" +
                     std::to_string(cvRound(shot.face.centre.x)) + ", " + std::to_string(cvRound(shot.face.centre.y)) +
                     ")";

        const double reach = shot.face.side * wholeMargin;
        const bool whole = shot.face.centre.x - reach >= 0 && shot.face.centre.y - reach >= 0 &&
                           shot.face.centre.x + reach <= size.width && shot.face.centre.y + reach <= size.height;
        const bool clear = calm && whole && shot.face.side >= clearFaceMinSide;
        shot.clearFace = clear && channels == 3 && depth == CV_8U;
        shot.clearConverted = clear && channels != 2 && !shot.clearFace;

        cv::Mat shaped;
        switch (channels) {
        case 1:
            cv::cvtColor(colour, shaped, cv::COLOR_BGR2GRAY);
            break;
        case 2: {
            cv::Mat grey;
            cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
            cv::merge(std::vector<cv::Mat>{grey, grey}, shaped);
            break;
        }
        case 3:
            shaped = colour;
            break;
        default:
            cv::cvtColor(colour, shaped, cv::COLOR_BGR2BGRA);
            break;
        }
        const double scale = depth == CV_8S    ? 0.5
                             : depth == CV_16U ? 257
                             : depth == CV_16S ? 128
                             : depth == CV_8U  ? 1
                                               : 1.0 / 255;
        cv::Mat out;
        shaped.convertTo(out, depth, scale);
        return out;
    }

    const FacePhoto& photo_;
    std::mt19937_64 rng_;
    cv::RNG cvRng_;
};

// A frame as a recording file holds it, perhaps damaged.
struct EncodedShot {
    std::string bytes;
    std::string what;
    bool intact = false;
};

// Input K's frame as a file: PNG or JPEG, whichever can hold it, and
// damaged four times in five. Nothing for a frame neither can hold, and
// for about half the inputs (the sweep's time goes to the encoders).
std::optional<EncodedShot> encodedShot(std::uint64_t seed, int input, const cv::Mat& frame)
{
    const int cn = frame.channels();
    if (frame.empty() || frame.dims != 2 || (frame.depth() != CV_8U && frame.depth() != CV_16U) || cn == 2)
        return std::nullopt;
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(input), 0x5eedu};
    std::mt19937_64 rng(seq);
    const auto uniform = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(rng); };
    if (uniform(0, 1) == 0)
        return std::nullopt;
    const bool png = frame.depth() != CV_8U || cn == 4 || uniform(0, 1) == 0;
    std::vector<uchar> buffer;
    if (!cv::imencode(png ? ".png" : ".jpg", frame, buffer))
        return std::nullopt;
    EncodedShot shot;
    shot.bytes.assign(buffer.begin(), buffer.end());
    shot.what = png ? "PNG" : "JPEG";
    std::string& b = shot.bytes;
    const auto at = [&] { return static_cast<std::size_t>(uniform(0, static_cast<long>(b.size()) - 1)); };
    switch (uniform(0, 4)) {
    case 0:
        shot.intact = true;
        shot.what += ", intact";
        break;
    case 1:
        b.resize(at());
        shot.what += ", cut short";
        break;
    case 2:
        for (long n = uniform(1, 20); n > 0; --n)
            b[at()] = static_cast<char>(uniform(0, 255));
        shot.what += ", bytes flipped";
        break;
    case 3: {
        const std::size_t from = at();
        std::fill(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(std::min(b.size(), from + 64)), 0);
        shot.what += ", a run zeroed";
        break;
    }
    default:
        b.resize(at());
        for (long n = uniform(1, 200); n > 0; --n)
            b += static_cast<char>(uniform(0, 255));
        shot.what += ", junk after a cut";
        break;
    }
    return shot;
}

struct Tally {
    int encoded = 0, encodedIntact = 0, encodedPlayed = 0;
    int inputs = 0, reached = 0, observations = 0;
    int faces = 0, facesFound = 0;
    int clearFaces = 0, clearFound = 0;
    int convertedFaces = 0, convertedFound = 0;
    int faceless = 0, facelessObservations = 0;
    int failures = 0;
};

void fail(Tally& tally, int input, const Shot& shot, const std::string& why)
{
    if (++tally.failures <= failuresShown)
        std::printf("FAIL input %d (%s): %s\n", input, shot.what.c_str(), why.c_str());
}

// What the tick must do with a shot: take it on to detection only when the
// camera delivered a two-dimensional frame of at least 2 x 2 pixels with
// one, three or four channels.
bool reachesDetection(const Shot& shot)
{
    const cv::Mat& f = shot.frame;
    const int cn = f.channels();
    return shot.delivered && !f.empty() && f.dims == 2 && f.rows >= 2 && f.cols >= 2 && (cn == 1 || cn == 3 || cn == 4);
}

void checkTick(Tally& tally, int input, const Shot& shot, const std::vector<FaceObservation>& queued)
{
    const bool reaches = reachesDetection(shot);
    tally.reached += reaches;
    if (queued.size() > 1)
        fail(tally, input, shot, std::to_string(queued.size()) + " observations from one tick");
    // Whatever came in, "result" only ever gets an 8-bit colour picture.
    if (!frameCopy.empty() && frameCopy.type() != CV_8UC3)
        fail(tally, input, shot, "frameCopy is not 8-bit colour");
    if (!reaches) {
        if (!queued.empty())
            fail(tally, input, shot, "an observation from a frame that should not reach detection");
        return;
    }
    if (frameCopy.size() != shot.frame.size())
        fail(tally, input, shot, "frameCopy does not take the frame's size");

    bool onFace = false;
    if (!queued.empty()) {
        ++tally.observations;
        const FaceObservation& o = queued.front();
        const float cx = o.dx + myFaceX, cy = o.dy + myFaceY;
        if (o.radius != std::floor(o.radius) || cx != std::floor(cx) || cy != std::floor(cy))
            fail(tally, input, shot, "observation not in whole pixels");
        if (o.radius < smallestRadius)
            fail(tally, input, shot, "radius " + std::to_string(o.radius) + " under the detector's floor");
        if (cx < 0 || cy < 0 || cx > shot.frame.cols || cy > shot.frame.rows)
            fail(tally, input, shot, "face centre outside the frame");
        // The ring passes through the point one radius right of the centre.
        const int ringX = static_cast<int>(cx + o.radius), ringY = static_cast<int>(cy);
        if (ringX < frameCopy.cols && ringY < frameCopy.rows && frameCopy.type() == CV_8UC3 &&
            frameCopy.at<cv::Vec3b>(ringY, ringX) != cv::Vec3b(255, 0, 0))
            fail(tally, input, shot, "no blue circle in the shown frame round the observed face");
        if (shot.hasFace)
            onFace = std::hypot(cx - shot.face.centre.x, cy - shot.face.centre.y) <= onFaceTolerance * shot.face.side &&
                     std::abs(o.radius - shot.face.side / 2) <= onFaceTolerance * shot.face.side;
    }
    if (shot.hasFace) {
        ++tally.faces;
        tally.facesFound += onFace;
        if (shot.clearFace) {
            ++tally.clearFaces;
            tally.clearFound += onFace;
        }
        if (shot.clearConverted) {
            ++tally.convertedFaces;
            tally.convertedFound += onFace;
        }
        if ((shot.clearFace || shot.clearConverted) && !onFace)
            std::printf("missed clear face: input %d (%s)\n", input, shot.what.c_str());
    } else {
        ++tally.faceless;
        tally.facelessObservations += !queued.empty();
    }
}

// The input the sweep is at, in memory the parent can still read after
// the child died.
volatile int* currentInput = nullptr;
// The sweep's own verdict; a sanitizer that stops the child exits with 1.
constexpr int sweepFailed = 3;

int sweep(std::uint64_t seed, int first, int inputs)
{
    // As cvInit leaves the tracking side, with a scripted camera.
    quietLibraries();
    if (!cvLoadCascade(cascade, cascadeName)) {
        std::printf("cannot load the cascade %s\n", cascadeName.c_str());
        return sweepFailed;
    }
    cv::namedWindow(resultWindow, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(resultWindow, resultWindowX, resultWindowY);
    const FacePhoto photo(VELMORA_TEST_DATA);

    ScriptedCapture camera;
    capture = &camera;
    Tally tally;
    // The recording the encoded frames are written to, one file ahead of
    // the replay source that reads them.
    char folder[] = "/tmp/velmora-sweep-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::printf("cannot make a folder for the recording\n");
        return sweepFailed;
    }
    const std::string pattern = std::string(folder) + "/%06d.img";
    setenv("VELMORA_REPLAY", pattern.c_str(), 1);
    cv::VideoCapture* recording = nullptr;
    for (int input = first; input < first + inputs; ++input) {
        const Shot shot = Generator(seed, input, photo).make();
        camera.load(shot);
        *currentInput = input;
        try {
            cvTimer();
        } catch (const std::exception& e) {
            fail(tally, input, shot, std::string("exception out of the tick: ") + e.what());
        } catch (...) {
            fail(tally, input, shot, "unknown exception out of the tick");
        }
        const std::vector<FaceObservation> queued = takeQueued();
        ++tally.inputs;
        checkTick(tally, input, shot, queued);
        // A replay of a few inputs says what each one was.
        if (inputs <= 10)
            std::printf("input %d: %s: %zu observation(s)\n", input, shot.what.c_str(), queued.size());

        const std::optional<EncodedShot> encoded = encodedShot(seed, input, shot.frame);
        if (!encoded)
            continue;
        char name[16];
        std::snprintf(name, sizeof name, "/%06d.img", tally.encoded++);
        writeWholeFile(folder + std::string(name), encoded->bytes);
        if (recording == nullptr)
            recording = cvOpenCamera();
        Shot asFile = shot;
        asFile.what += ", as " + encoded->what;
        if (recording == nullptr) {
            fail(tally, input, asFile, "the replay source did not open the recording");
            continue;
        }
        capture = recording;
        frameCopy.release();
        try {
            cvTimer();
        } catch (...) {
            fail(tally, input, asFile, "exception out of the tick");
        }
        capture = &camera;
        const std::vector<FaceObservation> fromFile = takeQueued();
        if (fromFile.size() > 1)
            fail(tally, input, asFile, std::to_string(fromFile.size()) + " observations from one tick");
        tally.encodedPlayed += !frameCopy.empty();
        if (encoded->intact && shot.frame.rows >= 2 && shot.frame.cols >= 2) {
            ++tally.encodedIntact;
            if (frameCopy.size() != shot.frame.size())
                fail(tally, input, asFile, "an intact frame file was not played");
        }
        if (inputs <= 10)
            std::printf("input %d: %s: %zu observation(s)\n", input, asFile.what.c_str(), fromFile.size());
    }
    delete recording;
    std::filesystem::remove_all(folder);
    capture = nullptr;
    cv::destroyAllWindows();

    std::printf("inputs %d (seed %llu, first %d): %d reached detection, %d observations\n", tally.inputs,
                static_cast<unsigned long long>(seed), first, tally.reached, tally.observations);
    std::printf("pasted faces found: %d of %d; clear faces (8-bit colour, side >= %.0f px, whole, calm "
                "background) found: %d of %d\n",
                tally.facesFound, tally.faces, clearFaceMinSide, tally.clearFound, tally.clearFaces);
    std::printf("clear faces in grey, 4-channel or deeper frames found: %d of %d\n", tally.convertedFound,
                tally.convertedFaces);
    std::printf("observations on frames without a pasted face: %d of %d\n", tally.facelessObservations, tally.faceless);
    std::printf("frames as files: %d, of which %d intact; %d played\n", tally.encoded, tally.encodedIntact,
                tally.encodedPlayed);

    // The tick converts other layouts to 8-bit colour: their faces count
    // too. Shares mean something over a full sweep only, not over a replay
    // of a few inputs.
    const bool fullSweep = inputs >= 500;
    const struct {
        const char* what;
        int offered, found, wanted;
    } shares[] = {
        {"clear faces", tally.clearFaces, tally.clearFound, clearFacesWanted},
        {"clear faces in other layouts", tally.convertedFaces, tally.convertedFound, clearFacesWanted / 2},
    };
    for (const auto& share : shares) {
        if (!fullSweep)
            continue;
        if (share.offered < share.wanted) {
            std::printf("FAIL only %d %s offered; the sweep needs at least %d\n", share.offered, share.what,
                        share.wanted);
            ++tally.failures;
        }
        if (share.found < clearFaceMinShare * share.offered) {
            std::printf("FAIL %s found: %d of %d, under %.0f %%\n", share.what, share.found, share.offered,
                        100 * clearFaceMinShare);
            ++tally.failures;
        }
    }
    if (tally.failures > 0)
        std::printf("%d failures\n", tally.failures);
    std::fflush(stdout);
    return tally.failures == 0 ? 0 : sweepFailed;
}

bool parseArgs(int argc, char** argv, int& inputs, std::uint64_t& seed, int& first)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        char* end = nullptr;
        const unsigned long long v = std::strtoull(argv[i + 1], &end, 10);
        if (*end != '\0')
            return false;
        if (name == "--inputs")
            inputs = static_cast<int>(v);
        else if (name == "--seed")
            seed = v;
        else if (name == "--first")
            first = static_cast<int>(v);
        else
            return false;
    }
    return argc % 2 == 1 && inputs > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int inputs = 0, first = 0;
    std::uint64_t seed = 1;
    if (!parseArgs(argc, argv, inputs, seed, first)) {
        std::fprintf(stderr, "usage: detect_sweep --inputs N [--seed S] [--first K]\n");
        return 2;
    }

    PrivateXServer xserver;
    useFreshRuntimeDir();

    std::FILE* errors = std::tmpfile();
    if (errors == nullptr) {
        std::perror("tmpfile");
        return 2;
    }
    void* shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        return 2;
    }
    currentInput = static_cast<volatile int*>(shared);
    *currentInput = -1;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        dup2(fileno(errors), STDERR_FILENO);
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        // exit, not return: the X server belongs to the parent.
        std::exit(sweep(seed, first, inputs));
    }

    int status = 0;
    waitpid(child, &status, 0);
    std::string said;
    std::rewind(errors);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors)) > 0;)
        said.append(buffer, n);

    bool ok = true;
    const bool died = WIFSIGNALED(status);
    if (died || WEXITSTATUS(status) != 0) {
        if (died)
            std::printf("FAIL the sweep died of signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
        else
            std::printf("FAIL the sweep exited with status %d", WEXITSTATUS(status));
        // The sweep's own verdict says what failed; anything else stopped it.
        if (died || WEXITSTATUS(status) != sweepFailed)
            std::printf(" during or after input %d (replay: --seed %llu --first %d --inputs 1)", *currentInput,
                        static_cast<unsigned long long>(seed), *currentInput);
        std::printf("\n");
        ok = false;
    }
    if (!said.empty()) {
        std::printf("FAIL the sweep wrote to stderr:\n%s\n", said.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
