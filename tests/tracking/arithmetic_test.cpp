// The detection step's arithmetic, straight from its functions: where a
// half-size face lands in the frame, how large its circle is, the
// half-size image for a frame, the observation it makes and which of several
// faces is followed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracking/detect.h"
#include "tracking/detect_threads.h"
#include "tracking/result_window.h"
#include "tracking/tracking.h"
#include "viewer_state.h"

namespace {

// Table-driven checks call faceCircle, observationOf, halfSize, detectionThreadsFor, chooseFace
// and resultShownSize directly, so no window, camera or cascade takes part. They follow the order
// of a detection: a box found in the half-size image becomes a circle in frame pixels, and the
// circle becomes offsets from the reference point. Each loop sets a trace first, so that a failure
// names its row. Results are compared exactly, which holds because the expected floats are whole
// numbers or quarters and halves.
struct CircleCase {
    const char* name;
    cv::Rect halfSizeFace;
    cv::Point centre;
    float radius;
};

TEST(FaceCircle, MapsHalfSizeRectanglesBackToTheFrame)
{
    const CircleCase cases[] = {
        {"square 40 at (100, 80)", {100, 80, 40, 40}, {240, 200}, 40.0f},
        {"width 41: 81 / 2 halves down to even 40", {100, 80, 41, 40}, {241, 200}, 40.0f},
        {"width 43: 83 / 2 halves up to even 42", {100, 80, 43, 40}, {243, 200}, 42.0f},
        {"width 42: no half to round", {100, 80, 42, 40}, {242, 200}, 41.0f},
        {"height 31: 61 / 2 halves down to even 30", {7, 9, 30, 31}, {44, 49}, 30.0f},
        {"height 33: 63 / 2 halves up to even 32", {7, 9, 30, 33}, {44, 51}, 32.0f},
        {"smallest face at the corner", {0, 0, 30, 30}, {30, 30}, 30.0f},
        {"face filling a 640 x 480 frame's half-size image", {40, 0, 240, 240}, {320, 240}, 240.0f},
    };
    for (const CircleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The centre is twice the box's corner plus its size: 2 * 100 + 41 = 241 across and 2 * 80
        // + 40 = 200 down. The radius is half the sum of width and height, a tie going to the even
        // number, so 41 + 40 gives 40 and 43 + 40 gives 42. Always rounding ties up would fail the
        // first, always rounding them down the second.
        const FaceCircle circle = faceCircle(c.halfSizeFace);
        EXPECT_EQ(circle.centre, c.centre);
        EXPECT_EQ(circle.radius, c.radius);
    }
}

// The face is already in frame pixels here, and the reference point is passed in, so these cases
// don't depend on the shared myFaceX and myFaceY.
struct ObservationCase {
    const char* name;
    FaceCircle face;
    float refX, refY;
    float radius, dx, dy;  // the observation queued
};

TEST(Observation, IsTheFaceCentreLessTheReferencePoint)
{
    const ObservationCase cases[] = {
        {"left of and above the start reference point", {{240, 200}, 40.0f}, 320.0f, 340.0f, 40.0f, -80.0f, -140.0f},
        {"right of and below it", {{500, 421}, 55.0f}, 320.0f, 340.0f, 55.0f, 180.0f, 81.0f},
        {"on it", {{320, 340}, 30.0f}, 320.0f, 340.0f, 30.0f, 0.0f, 0.0f},
        {"a moved reference point", {{240, 200}, 40.0f}, 417.25f, 58.5f, 40.0f, -177.25f, 141.5f},
        {"the corner of the frame", {{30, 30}, 30.0f}, 320.0f, 340.0f, 30.0f, -290.0f, -310.0f},
    };
    for (const ObservationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Offsets are centre minus reference, so left of it and above it are negative: 240 - 320 =
        // -80 and 200 - 340 = -140. The radius passes through unchanged.
        const FaceObservation o = observationOf(c.face, c.refX, c.refY);
        EXPECT_EQ(o.radius, c.radius);
        EXPECT_EQ(o.dx, c.dx);
        EXPECT_EQ(o.dy, c.dy);
    }
}

// Joins the two conversions and reads the real globals, which must still hold their starting
// values when this runs. A test in the same process that moves them has to put them back.
TEST(Observation, StartsFromTheStartReferencePoint)
{
    // The reference point starts at (320, 340), not at the frame's centre.
    ASSERT_EQ(myFaceX, 320.0f);
    ASSERT_EQ(myFaceY, 340.0f);
    const FaceObservation o = observationOf(faceCircle(cv::Rect(100, 80, 40, 40)), myFaceX, myFaceY);
    EXPECT_EQ(o.radius, 40.0f);
    EXPECT_EQ(o.dx, -80.0f);
    EXPECT_EQ(o.dy, -140.0f);
}

struct HalfSizeCase {
    cv::Size frame;
    cv::Size half;
};

// Each side is halved on its own with the remainder dropped, so 641 x 480 and 640 x 481 both give
// 320 x 240. A 1 x 1 frame gives an empty 0 x 0 size, which a caller has to allow for.
TEST(HalfSize, HalvesEachSideRoundingDown)
{
    const HalfSizeCase cases[] = {
        {{640, 480}, {320, 240}},  {{641, 481}, {320, 240}}, {{639, 479}, {319, 239}},
        {{1280, 720}, {640, 360}}, {{3, 3}, {1, 1}},         {{2, 2}, {1, 1}},
        {{1, 1}, {0, 0}},          {{641, 480}, {320, 240}}, {{640, 481}, {320, 240}},
    };
    for (const HalfSizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame.width) + " x " + std::to_string(c.frame.height));
        EXPECT_EQ(halfSize(c.frame), c.half);
    }
}

struct ThreadsCase {
    const char* name;
    cv::Size frame;
    int cores;
    int threads;
};

// The expected count is two threads for each 640 x 480 pixels, rounded, at least two, and then
// capped by the cores. For 800 x 600 that is 2 * 480000 / 307200 = 3.125, so 3. The cap comes
// last, which is why one core gives one thread despite the minimum of two. 65000 x 65000 is
// 4225000000 pixels, more than a signed 32-bit int can hold.
TEST(DetectionThreads, FollowTheFramesPixelsUpToTheCores)
{
    const ThreadsCase cases[] = {
        {"640 x 480 on many cores: the two that cost no more CPU", {640, 480}, 15, 2},
        {"640 x 480 on two cores", {640, 480}, 2, 2},
        {"640 x 480 on one core", {640, 480}, 1, 1},
        {"smaller frames never get fewer than 640 x 480", {320, 240}, 15, 2},
        {"a column short of 640 x 480", {639, 480}, 15, 2},
        {"a column past 640 x 480 rounds back to two", {641, 480}, 15, 2},
        {"800 x 600, 3.1 frames' worth of threads", {800, 600}, 15, 3},
        {"1280 x 720: three times the pixels", {1280, 720}, 15, 6},
        {"1280 x 720 on four cores", {1280, 720}, 4, 4},
        {"1920 x 1080: 13.5 rounds up", {1920, 1080}, 15, 14},
        {"1920 x 1080 on eight cores", {1920, 1080}, 8, 8},
        {"1920 x 1080 on one core", {1920, 1080}, 1, 1},
        {"3840 x 2160 on 15 cores: all of them", {3840, 2160}, 15, 15},
        {"3840 x 2160 on 64 cores", {3840, 2160}, 64, 54},
        {"65000 x 65000 does not overflow", {65000, 65000}, 1024, 1024},
    };
    for (const ThreadsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectionThreadsFor(c.frame, c.cores), c.threads);
    }
}

struct ChoiceCase {
    const char* name;
    std::vector<cv::Rect> faces;
    size_t chosen;  // index into faces
};

// Area decides first, then the smaller y, then the smaller x. The last row pairs 40 x 40 with 20 x
// 80, both 1600, so comparing widths or heights instead of areas would pick differently. Every row
// has at least one face.
TEST(ChooseFace, FollowsTheLargestThenTheTopmostThenTheLeftmost)
{
    const ChoiceCase cases[] = {
        {"a single face is itself", {{12, 34, 56, 56}}, 0},
        {"larger second", {{10, 10, 40, 40}, {200, 100, 60, 60}}, 1},
        {"larger first", {{200, 100, 60, 60}, {10, 10, 40, 40}}, 0},
        {"larger in the middle of three", {{0, 0, 31, 31}, {90, 90, 80, 80}, {300, 10, 79, 79}}, 1},
        {"equal areas: the smaller y", {{10, 60, 40, 40}, {200, 30, 40, 40}}, 1},
        {"equal areas, same y: the smaller x", {{200, 30, 40, 40}, {10, 30, 40, 40}}, 1},
        {"equal areas of different shape: the smaller y", {{50, 50, 40, 40}, {0, 20, 20, 80}}, 1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Rect& chosen = chooseFace(c.faces);
        // Comparing addresses shows that the result refers to the element inside the caller's
        // vector, not to an equal copy. The reference is therefore good only while that vector
        // lives unchanged.
        EXPECT_EQ(&chosen, &c.faces[c.chosen]) << "chose " << chosen;
    }
}

// A frame is shrunk by the tighter of the two ratios, keeping its shape, and is not enlarged when
// there is room to spare. 4096 x 3072 in 808 x 1068 is limited by width: 3072 * 808 / 4096 = 606.
// With no room at all the result stays at 1 x 1 instead of dropping to zero.
TEST(ResultShownSize, EachFrameScaledToTheRoomWhateverTheFirstWas)
{
    struct Case {
        const char* name;
        cv::Size frame;
        cv::Size room;
        cv::Size shown;
    };
    // clang-format off
    const Case cases[] = {
        {"fits: whole", {640, 480}, {808, 1068}, {640, 480}},
        {"exactly the room", {640, 480}, {640, 480}, {640, 480}},
        {"too wide", {4096, 3072}, {808, 1068}, {808, 606}},
        {"too high", {640, 480}, {1468, 240}, {320, 240}},
        {"no room: a pixel", {640, 480}, {0, 0}, {1, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resultShownSize(c.frame, c.room), c.shown);
    }
}

}  // namespace
