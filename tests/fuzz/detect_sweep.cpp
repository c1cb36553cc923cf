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
// would hold them: encoded as PNG or JPEG, most of them damaged, written
// as the next file of an image sequence and read by the replay build's
// frame source. libpng and libjpeg may say nothing on stderr either, and
// an intact frame must be played, unless it has more than frameGrowthMax
// times the pixels of the recording's first frame, when it must not.
//
// The sweep runs in a child, this program run again; the parent owns the
// X server, watches the child and fails if it died, did not exit with 0,
// or wrote anything at all to stderr (a sanitizer report included).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include "support/damage.h"
#include "support/in_process_tracking.h"
#include "support/photos.h"
#include "support/program_process.h"
#include "support/program_window.h"
#include "support/random_frames.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "tracking/camera.h"
#include "tracking/frame_copy.h"
#include "tracking/frame_decode.h"
#include "tracking/tracking.h"
#include "view/FaceObservation.h"
#include "viewer_state.h"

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

// The share of clear faces the cascade must find.
constexpr double clearFaceMinShare = 0.9;
// Fewer clear faces than this and the share says nothing.
constexpr int clearFacesWanted = 40;
// How far an observation may lie from the pasted face, as a share of its
// side, and still count as that face.
constexpr double onFaceTolerance = 0.25;
// The detector never reports a face under 30 x 30 half-size pixels.
constexpr float smallestRadius = 30.0f;
constexpr int failuresShown = 20;
struct Tally {
    int encoded = 0, encodedIntact = 0, encodedPlayed = 0;
    int inputs = 0, reached = 0, observations = 0;
    int faces = 0, facesFound = 0;
    int clearFaces = 0, clearFound = 0;
    int convertedFaces = 0, convertedFound = 0;
    int faceless = 0, facelessObservations = 0;
    int failures = 0;
    long long firstPixels = 0;  // of the recording's first decoded frame
};

void fail(Tally& tally, int input, const RandomShot& shot, const std::string& why)
{
    if (++tally.failures <= failuresShown)
        std::printf("FAIL input %d (%s): %s\n", input, shot.what.c_str(), why.c_str());
}

// What the tick must do with a shot: take it on to detection only when the
// camera delivered a frame the tracking side calls usable (the fast tick
// tests state that rule case by case).
bool reachesDetection(const RandomShot& shot)
{
    return shot.delivered && !shot.frame.empty() && usableFrame(shot.frame);
}

void checkTick(Tally& tally, int input, const RandomShot& shot, const std::vector<FaceObservation>& queued)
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

// The same input once more as the next file of the recording in `folder`,
// read through the replay source as the tick reads a camera.
void checkAsFile(Tally& tally, std::uint64_t seed, int input, const RandomShot& shot, const std::string& folder,
                 cv::VideoCapture*& recording, ScriptedCapture& camera, bool verbose)
{
    const std::optional<EncodedFrame> encoded = randomEncoding(seed, input, shot.frame);
    if (!encoded)
        return;
    char name[16];
    std::snprintf(name, sizeof name, "/%06d.img", tally.encoded++);
    writeWholeFile(folder + name, encoded->bytes);
    if (recording == nullptr)
        recording = openCamera();
    RandomShot asFile = shot;
    asFile.what += ", as " + encoded->what;
    if (recording == nullptr) {
        fail(tally, input, asFile, "the replay source did not open the recording");
        return;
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
    const cv::Mat decoded = decodeFrameFile(encoded->bytes);
    if (tally.firstPixels == 0 && !decoded.empty())
        tally.firstPixels = static_cast<long long>(decoded.total());
    const bool grown = static_cast<long long>(shot.frame.total()) > frameGrowthMax * tally.firstPixels;
    if (encoded->intact && usableFrame(shot.frame)) {
        ++tally.encodedIntact;
        if (!grown && frameCopy.size() != shot.frame.size())
            fail(tally, input, asFile, "an intact frame file was not played");
        if (grown && !frameCopy.empty())
            fail(tally, input, asFile, "a frame far larger than the recording's first was played");
    }
    if (verbose)
        std::printf("input %d: %s: %zu observation(s)\n", input, asFile.what.c_str(), fromFile.size());
}

// The sweep's own verdict; a sanitizer that stops the child exits with 1.
constexpr int sweepFailed = 3;
// Marks the child; its stdout says which input it is at.
const char* const childVariable = "VELMORA_SWEEP_CHILD";
const std::string atPrefix = "at input ";

int sweep(std::uint64_t seed, int first, int inputs)
{
    // As cvInit leaves the tracking side, with a scripted camera.
    try {
        initTracking();
    } catch (const std::exception& e) {
        std::printf("cannot set up tracking: %s\n", e.what());
        return sweepFailed;
    }
    const FacePhoto photo(VELMORA_TEST_DATA);

    ScriptedCapture camera;
    capture = &camera;
    Tally tally;
    // The recording the encoded frames are written to, one file ahead of
    // the replay source that reads them.
    const TempDir folder;
    setenv("VELMORA_REPLAY", (folder.path() + "/%06d.img").c_str(), 1);
    cv::VideoCapture* recording = nullptr;
    for (int input = first; input < first + inputs; ++input) {
        const RandomShot shot = randomShot(seed, input, photo);
        camera.play({ScriptedCapture::Shot{shot.delivered, shot.frame}});
        std::printf("%s%d\n", atPrefix.c_str(), input);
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
        checkAsFile(tally, seed, input, shot, folder.path(), recording, camera, inputs <= 10);
    }
    delete recording;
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
    if (std::getenv(childVariable) != nullptr) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        return sweep(seed, first, inputs);
    }

    PrivateXServer xserver;
    useFreshRuntimeDir();
    std::vector<std::string> args(argv + 1, argv + argc);
    Program child("/proc/self/exe", args, {{childVariable, std::string("1")}});
    // The child's report, without its progress lines.
    int at = -1;
    while (const std::optional<std::string> line = child.nextLine(std::chrono::minutes(10))) {
        if (line->rfind(atPrefix, 0) == 0)
            at = std::atoi(line->c_str() + atPrefix.size());
        else
            std::printf("%s\n", line->c_str());
    }
    const std::optional<ExitStatus> status = child.waitForExit(std::chrono::seconds(30));

    bool ok = true;
    if (!status || !(*status == exitedWith(0))) {
        if (status)
            std::printf("FAIL the sweep ended: %s", describe(*status).c_str());
        else
            std::printf("FAIL the sweep did not end");
        // The sweep's own verdict says what failed; anything else stopped it.
        if (!status || !(*status == exitedWith(sweepFailed)))
            std::printf(" during or after input %d (replay: --seed %llu --first %d --inputs 1)", at,
                        static_cast<unsigned long long>(seed), at);
        std::printf("\n");
        ok = false;
    }
    if (!child.err().empty()) {
        std::printf("FAIL the sweep wrote to stderr:\n%s\n", child.err().c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
