// The tick's tracking step with a scripted camera in place of device 0:
// what it does with no camera, with gaps, with frames of every layout and
// with a camera whose frame size changes while it runs.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/face_expect.h"
#include "support/in_process_tracking.h"
#include "support/photos.h"
#include "support/program_window.h"
#include "tracking/detect.h"
#include "tracking/detect_threads.h"
#include "tracking/tracking.h"
#include "viewer_state.h"

namespace {

const cv::Size vga(640, 480);

// The tracking step works on globals: capture, frame, frameCopy and the queue peekQue. The fixture
// brings them to a known state before each test, so one test's frames and observations cannot pass
// for the next one's.
class Tick : public ::testing::Test {
protected:
    void SetUp() override
    {
        startTracking();
        // Reading the queue empties it, so the result is dropped here on purpose.
        takeQueued();
        capture = nullptr;
        frame.release();
        frameCopy.release();
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so the global pointer has to let go
        // of the camera before camera_ deletes it.
        capture = nullptr;
        takeQueued();
    }

    // Replaces the camera with one that plays these shots, one for each read. It may be called
    // several times in a test.
    void script(std::vector<ScriptedCapture::Shot> shots)
    {
        camera_ = std::make_unique<ScriptedCapture>(std::move(shots));
        // Assigning camera_ has just destroyed the previous camera, so capture must be pointed at
        // the new one before the next tick.
        capture = camera_.get();
    }

    // One tick's tracking step; returns what it wrote to stderr.
    static std::string tick()
    {
        // The capture has to start before the step runs, and ends when this object goes out of
        // scope. An exception from the step becomes a test failure, and the text written up to
        // then is still returned.
        CapturedOutput err(CapturedOutput::standardError);
        EXPECT_NO_THROW(cvTimer());
        return err.take();
    }

    // Owns the scripted camera; capture only borrows it.
    std::unique_ptr<ScriptedCapture> camera_;
};

TEST_F(Tick, WithoutACameraDoesNothing)
{
    frameCopy = plainFrame(cv::Size(64, 48), cv::Scalar(1, 2, 3));
    // Copying a cv::Mat shares its pixels, so a clone is needed to notice a write into frameCopy.
    const cv::Mat before = frameCopy.clone();
    const uchar* pixels = frameCopy.data;
    const cv::Size shown = showPlaceholder();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tick(), "");
    EXPECT_TRUE(peekQue.empty());
    EXPECT_TRUE(frame.empty());
    // The pointer shows that the copy was not reallocated, and the norm below, the largest
    // difference of any channel, that it was not written in place.
    EXPECT_EQ(frameCopy.data, pixels);
    EXPECT_EQ(cv::norm(frameCopy, before, cv::NORM_INF), 0.0);
    EXPECT_EQ(shownSize(), shown);
}

TEST_F(Tick, GapsPassSilentlyAndTheNextFrameIsProcessed)
{
    const cv::Size big(800, 600);
    cv::Mat withFace = plainFrame(vga);
    const PastedFace first = astronaut().paste(withFace, {250, 200}, 150);
    cv::Mat withOtherFace = plainFrame(big);
    const PastedFace second = astronaut().paste(withOtherFace, {500, 350}, 200);
    // Both kinds of gap come twice: before any frame has been taken, when frameCopy must stay
    // empty, and after one, when it must keep the last picture. The second frame is larger than
    // the first, so a stale size would show.
    script({ScriptedCapture::failedRead(), ScriptedCapture::emptyFrame(), ScriptedCapture::frame(withFace),
            ScriptedCapture::failedRead(), ScriptedCapture::emptyFrame(), ScriptedCapture::frame(withOtherFace)});

    const cv::Size placeholder = showPlaceholder();
    for (const char* gap : {"failed read", "empty frame"}) {
        SCOPED_TRACE(gap);
        EXPECT_EQ(tick(), "");
        EXPECT_TRUE(peekQue.empty());
        EXPECT_TRUE(frameCopy.empty());
        EXPECT_EQ(shownSize(), placeholder) << "nothing shown";
    }

    EXPECT_EQ(tick(), "");
    std::vector<FaceObservation> queued = takeQueued();
    ASSERT_EQ(queued.size(), 1u);
    expectOnFace(queued[0], first);
    EXPECT_EQ(shownSize(), vga);
    // Cloned after the tick, so it includes whatever detection drew on the copy.
    const cv::Mat marked = frameCopy.clone();

    for (const char* gap : {"failed read after a frame", "empty frame after a frame"}) {
        SCOPED_TRACE(gap);
        EXPECT_EQ(tick(), "");
        EXPECT_TRUE(peekQue.empty());
        EXPECT_EQ(cv::norm(frameCopy, marked, cv::NORM_INF), 0.0) << "the last copy stays as it was";
    }

    EXPECT_EQ(tick(), "");
    queued = takeQueued();
    ASSERT_EQ(queued.size(), 1u);
    expectOnFace(queued[0], second);
    EXPECT_EQ(shownSize(), big);

    // The script has run out: the camera stopped.
    EXPECT_EQ(tick(), "");
    EXPECT_TRUE(peekQue.empty());
    // Seven ticks, seven reads: six shots and the one after the script ran out. A tick that read
    // again after a gap would raise the count.
    EXPECT_EQ(camera_->reads(), 7);
}

// The scenery holds no face to find, so nothing is drawn on frameCopy and it can be compared with
// the expected picture pixel for pixel.
TEST_F(Tick, DetectsOnAnUprightEightBitColourCopy)
{
    const cv::Mat scenery = astronaut().sceneryFrame(vga);
    cv::Mat grey, bgra;
    cv::cvtColor(scenery, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(scenery, bgra, cv::COLOR_BGR2BGRA);
    cv::Mat expectedGrey;
    cv::cvtColor(grey, expectedGrey, cv::COLOR_GRAY2BGR);

    struct Case {
        const char* name;
        cv::Mat captured;
        cv::Mat upright;  // what frameCopy must hold
    };
    const Case cases[] = {
        {"3-channel: the same pixels, top row first", scenery, scenery},
        {"1-channel: blue = green = red = grey", grey, expectedGrey},
        {"4-channel: the colour without alpha", bgra, scenery},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script({ScriptedCapture::frame(c.captured)});
        EXPECT_EQ(tick(), "");
        // These two checks must stop the test, since cv::norm throws on matrices of different type
        // or size.
        ASSERT_EQ(frameCopy.type(), CV_8UC3);
        ASSERT_EQ(frameCopy.size(), vga);
        EXPECT_EQ(cv::norm(frameCopy, c.upright, cv::NORM_INF), 0.0);
        // Drawing on a shared buffer would alter the camera's own picture.
        EXPECT_NE(frameCopy.data, c.captured.data) << "a copy, not the camera's buffer";
        EXPECT_TRUE(peekQue.empty());
    }
}

TEST_F(Tick, FramesChangingSizeAreEachDetectedAtTheirSize)
{
    struct Shot {
        cv::Size size;
        cv::Point2d centre;
        double side;
    };
    // The sizes shrink, grow and return to the first, so anything kept from an earlier size would
    // misplace a face or lose it.
    const Shot shots[] = {
        {{640, 480}, {320, 240}, 140},
        {{320, 240}, {160, 120}, 90},
        {{1280, 720}, {900, 300}, 260},
        {{640, 480}, {200, 300}, 110},
    };
    std::vector<ScriptedCapture::Shot> frames;
    std::vector<PastedFace> faces;
    for (const Shot& s : shots) {
        cv::Mat m = plainFrame(s.size);
        faces.push_back(astronaut().paste(m, s.centre, s.side));
        frames.push_back(ScriptedCapture::frame(m));
    }
    // The script takes its own copy of the vector, which is read again below for the sizes.
    script(frames);

    for (size_t i = 0; i < faces.size(); ++i) {
        const cv::Size size = frames[i].frame.size();
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        EXPECT_EQ(tick(), "");
        EXPECT_EQ(frameCopy.size(), size);
        EXPECT_EQ(shownSize(), size);
        // Taken after every tick, so that each frame answers for exactly one observation of its
        // own.
        const std::vector<FaceObservation> queued = takeQueued();
        ASSERT_EQ(queued.size(), 1u);
        expectOnFace(queued[0], faces[i]);
    }
}

// Detection's pool is sized to each frame as it comes, larger frames and
// back, on the cores this process may run on.
TEST_F(Tick, DetectionThreadsFollowEachFramesSize)
{
    // Up and back down again: a pool that only ever grew, or was set once, would fail on the later
    // sizes wherever their thread counts differ.
    const cv::Size sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {1280, 720}, {640, 480}};
    std::vector<ScriptedCapture::Shot> frames;
    for (const cv::Size& size : sizes)
        frames.push_back(ScriptedCapture::frame(plainFrame(size)));
    script(frames);

    for (const cv::Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        EXPECT_EQ(tick(), "");
        // OpenCV's thread count is one setting for the whole process, so it can be read here after
        // the tick has set it.
        EXPECT_EQ(cv::getNumThreads(), detectionThreadsFor(size, cv::getNumberOfCPUs()));
    }
}

// Every frame either becomes the upright 8-bit colour copy written in its
// row and is detected on as that copy would be, or is skipped like a
// missing frame; and the next ordinary frame is tracked as ever.
TEST_F(Tick, UnusualFramesNeitherEndTheTickNorSpeak)
{
    cv::Mat colour = plainFrame(vga);
    const PastedFace face = astronaut().paste(colour, {320, 240}, 160);
    cv::Mat grey, greyAsColour, bgra;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, greyAsColour, cv::COLOR_GRAY2BGR);
    cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
    // Each depth over its whole range, as a camera of that depth shows the
    // same picture: floating point from 0 to 1, signed depths from their
    // lowest value up.
    const auto deeper = [](const cv::Mat& m, int depth, double scale, double shift) {
        cv::Mat out;
        m.convertTo(out, depth, scale, shift);
        return out;
    };
    cv::Mat planes[] = {cv::Mat(vga, CV_8UC1, cv::Scalar(80)), cv::Mat(vga, CV_8UC1, cv::Scalar(160))};
    cv::Mat twoChannel;
    cv::merge(planes, 2, twoChannel);
    const cv::Mat tiny(2, 2, CV_8UC3, cv::Scalar(5, 6, 7));
    const cv::Mat small(3, 3, CV_8UC3, cv::Scalar(5, 6, 7));

    struct Case {
        const char* name;
        cv::Mat captured;
        cv::Mat upright;  // what frameCopy must hold; empty: the frame is skipped
        bool face;        // the pasted face is found in it
    };
    const cv::Mat nine(3, 3, CV_8UC3, cv::Scalar(9, 9, 9));
    // Frames one pixel wide or high and frames of two channels are skipped; 2 x 2 is the smallest
    // size taken.
    const Case cases[] = {
        {"1-channel", grey, greyAsColour, true},
        {"4-channel: the colour without alpha", bgra, colour, true},
        {"8-bit signed colour", deeper(colour, CV_8S, 1, -128), colour, true},
        {"16-bit colour", deeper(colour, CV_16U, 256, 0), colour, true},
        {"16-bit grey", deeper(grey, CV_16U, 256, 0), greyAsColour, true},
        {"16-bit signed colour", deeper(colour, CV_16S, 256, -32768), colour, true},
        {"32-bit signed colour", deeper(colour, CV_32S, 16777216, -2147483648.0), colour, true},
        {"half float colour", deeper(colour, CV_16F, 1.0 / 255, 0), colour, true},
        {"32-bit float colour", deeper(colour, CV_32F, 1.0 / 255, 0), colour, true},
        {"64-bit float grey", deeper(grey, CV_64F, 1.0 / 255, 0), greyAsColour, true},
        {"2-channel: skipped", twoChannel, cv::Mat(), false},
        {"1 x 1: skipped", cv::Mat(1, 1, CV_8UC3, cv::Scalar(5, 5, 5)), cv::Mat(), false},
        {"1 x 640: skipped", cv::Mat(1, 640, CV_8UC3, cv::Scalar(5, 5, 5)), cv::Mat(), false},
        {"1 x 2: skipped", cv::Mat(2, 1, CV_8UC3, cv::Scalar(9, 9, 9)), cv::Mat(), false},
        {"2 x 1: skipped", cv::Mat(1, 2, CV_8UC3, cv::Scalar(9, 9, 9)), cv::Mat(), false},
        {"2 x 2, 1-channel: taken, no face", cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)), nine(cv::Rect(0, 0, 2, 2)), false},
        {"3 x 3, 4-channel: taken, no face", cv::Mat(3, 3, CV_8UC4, cv::Scalar(9, 9, 9, 255)), nine, false},
        {"2 x 2: taken, no face", tiny, tiny, false},
        {"3 x 3: taken, no face", small, small, false},
        {"3 x 3 16-bit: taken, no face", deeper(small, CV_16U, 256, 0), small, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What detection makes of the expected copy itself.
        std::vector<FaceObservation> wanted;
        // For a frame without a face this is the plain copy, since nothing is drawn on it; for a
        // skipped frame it stays empty.
        cv::Mat marked = c.upright;  // the copy as detection leaves it
        if (c.face) {
            // A reference run: the expected 8-bit copy goes through the same tick first, and the
            // odd frame must then give the same result.
            script({ScriptedCapture::frame(c.upright)});
            EXPECT_EQ(tick(), "");
            wanted = takeQueued();
            ASSERT_EQ(wanted.size(), 1u);
            expectOnFace(wanted[0], face);
            // And exactly where the detector's recipe, worked out apart, puts it.
            const std::vector<cv::Rect> found = halfSizeFaces(c.upright);
            ASSERT_EQ(found.size(), 1u);
            expectObservationOf(wanted[0], circleFor(found[0]), startReferenceX, startReferenceY);
            // A clone, because the next ticks may write into frameCopy's pixels.
            marked = frameCopy.clone();
        }

        // Otherwise the copy left by the reference run could pass for one made from the odd frame.
        frameCopy.release();
        // The odd frame, then an ordinary one: the tracking goes on.
        script({ScriptedCapture::frame(c.captured), ScriptedCapture::frame(colour)});
        EXPECT_EQ(tick(), "");
        const std::vector<FaceObservation> odd = takeQueued();
        if (c.upright.empty()) {
            EXPECT_TRUE(frameCopy.empty()) << "taken in, yet it should be skipped";
            EXPECT_TRUE(odd.empty()) << "skipped, yet something was queued";
        } else {
            ASSERT_EQ(frameCopy.type(), CV_8UC3);
            ASSERT_EQ(frameCopy.size(), c.captured.size());
            // Covers the marks as well: the odd frame's copy must match the reference even where
            // detection drew on it.
            EXPECT_EQ(cv::norm(frameCopy, marked, cv::NORM_INF), 0.0);
            // For frames without a face wanted is empty, so this also requires that nothing was
            // queued.
            ASSERT_EQ(odd.size(), wanted.size());
            for (size_t i = 0; i < odd.size(); ++i) {
                // Compared without a tolerance: equal pixels must give equal numbers, whatever the
                // ticks before them saw.
                EXPECT_EQ(odd[i].radius, wanted[i].radius);
                EXPECT_EQ(odd[i].dx, wanted[i].dx);
                EXPECT_EQ(odd[i].dy, wanted[i].dy);
            }
        }

        // Reads the second shot, the ordinary frame, which must be tracked whether the odd one was
        // taken or skipped.
        EXPECT_EQ(tick(), "");
        const std::vector<FaceObservation> next = takeQueued();
        ASSERT_EQ(next.size(), 1u);
        expectOnFace(next[0], face);
    }
}

}  // namespace
