// The detection step on frames built from a real photograph, with the
// real cascade, drawing into the real "result" window.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "support/face_expect.h"
#include "support/in_process_tracking.h"
#include "support/photos.h"
#include "support/program_window.h"
#include "tracking/detect.h"
#include "tracking/tracking.h"
#include "viewer_state.h"

namespace {

// Runs detectAndDraw on built frames and checks its effects together: the observations queued, the
// pixels drawn, the size shown and anything written to standard error. The expected circle comes
// from a separate search of the same frame, while the position the face was pasted at gives a
// second check that doesn't rest on the cascade. Tests share the tracking state, the queue and the
// reference point, so the fixture empties the queue and resets the point around each one. Most
// tests first assert that their picture suits the case, so that a poor picture isn't mistaken for
// a broken step.
const cv::Size vga(640, 480);

// Everything one step leaves behind, gathered at once so that a later step can't disturb it.
struct Step {
    std::vector<FaceObservation> queued;
    cv::Mat marked;  // the frame after the step drew into it
    cv::Size shown;  // what "result" shows afterwards
    std::string stderrText;
};

// One detection step on a copy of frame, as the tick runs it.
Step detect(const cv::Mat& frame)
{
    Step step;
    // The step draws into the image it is given. Working on a clone keeps the caller's frame
    // unmarked, so it can be compared pixel by pixel and used for another step.
    step.marked = frame.clone();
    CapturedOutput err(CapturedOutput::standardError);
    detectAndDraw(step.marked, cascade);
    step.stderrText = err.take();
    // Taking the queue also empties it, so the next call sees just its own observations.
    step.queued = takeQueued();
    step.shown = shownSize();
    return step;
}

// The ring of a circle of thickness 3 reaches two pixels past its radius.
bool ringLeavesFrame(const ExpectedCircle& c, cv::Size frame)
{
    // With radius 30 at (30, 30) the reach is 32, and 30 - 32 = -2 lies outside. The far sides use
    // >= because the last column is width - 1 and the last row is height - 1.
    const int reach = c.radius + 2;
    return c.centre.x - reach < 0 || c.centre.y - reach < 0 || c.centre.x + reach >= frame.width ||
           c.centre.y + reach >= frame.height;
}

class Detection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tracking has to be started first, since the step needs the loaded cascade and the
        // \"result\" window. Emptying the queue afterwards drops observations left by start-up or
        // an earlier test, which would spoil the size checks.
        startTracking();
        takeQueued();
        myFaceX = startReferenceX;
        myFaceY = startReferenceY;
    }
    // Runs after a failed assertion too, so a test that stopped with the reference point moved
    // doesn't pass it on.
    void TearDown() override
    {
        takeQueued();
        myFaceX = startReferenceX;
        myFaceY = startReferenceY;
    }
};

// Centre and side are in frame pixels, twice the scale of the boxes the cascade finds. The centre
// may be fractional.
struct PlacedFace {
    const char* name;
    cv::Point2d centre;
    double side;
    bool clipsCircle;  // the ring reaches past the frame's border
};

// Returns void because the ASSERT macros leave the function with a bare return. A failed one ends
// this case alone, and the caller's loop goes on to the next.
void checkPlacedFace(const PlacedFace& c)
{
    cv::Mat frame = plainFrame(vga);
    const PastedFace face = astronaut().paste(frame, c.centre, c.side);
    const std::vector<cv::Rect> found = halfSizeFaces(frame);
    // Exactly one box is required, so found[0] is the face the step must follow and the choice
    // between faces plays no part.
    ASSERT_EQ(found.size(), 1u) << "the cascade should see this face on its own";
    const ExpectedCircle expected = circleFor(found[0]);
    // Confirms the table's own claim. Without it, a row meant to test a clipped ring could pass
    // with the whole ring inside the frame.
    ASSERT_EQ(ringLeavesFrame(expected, vga), c.clipsCircle);

    const Step step = detect(frame);
    ASSERT_EQ(step.queued.size(), 1u);
    // Two independent checks: against the circle worked out from the cascade's box, and against
    // where the picture was pasted. The second would catch a mistake in the box search itself.
    expectObservationOf(step.queued[0], expected, startReferenceX, startReferenceY);
    expectOnFace(step.queued[0], face);
    EXPECT_EQ(step.shown, vga);
    EXPECT_EQ(step.stderrText, "");

    // The reference point is read when the observation is made.
    myFaceX = 417.25f;
    myFaceY = 58.5f;
    // The frame is the same and still unmarked, so the expected circle is unchanged and just the
    // offsets may differ. A step that had kept the earlier reference point would fail here.
    const Step moved = detect(frame);
    ASSERT_EQ(moved.queued.size(), 1u);
    expectObservationOf(moved.queued[0], expected, 417.25f, 58.5f);
    // The next row of the caller's table runs within the same test, without another SetUp, and
    // expects the start reference point.
    myFaceX = startReferenceX;
    myFaceY = startReferenceY;
}

// Sides run from 80 to 320 pixels, all above the 60-pixel floor. The border rows show that a
// circle reaching past the frame changes neither the observation nor the size shown.
TEST_F(Detection, FindsAFaceWhereItWasPasted)
{
    const PlacedFace cases[] = {
        {"centre, 80 px", {320, 240}, 80, false},
        {"centre, 100 px", {320, 240}, 100, false},
        {"centre, 200 px", {320, 240}, 200, false},
        {"centre, 320 px", {320, 240}, 320, false},
        {"off centre, 140 px", {200, 150}, 140, false},
        {"off centre, 260 px", {450, 330}, 260, false},
        {"top left corner, 120 px", {66, 66}, 120, false},
        {"top right corner, 80 px", {596, 44}, 80, false},
        {"bottom left corner, 90 px", {50, 430}, 90, false},
        {"bottom right corner, 160 px", {552, 392}, 160, false},
        {"left border, 140 px, circle clipped", {61.6, 240}, 140, true},
        {"left border, 200 px, circle clipped", {68, 240}, 200, true},
        {"right border, 200 px, circle clipped", {544, 240}, 200, true},
        {"top border, 200 px, circle clipped", {320, 84}, 200, true},
        {"bottom border, 140 px, circle clipped", {320, 415.6}, 140, true},
    };
    for (const PlacedFace& c : cases) {
        SCOPED_TRACE(c.name);
        checkPlacedFace(c);
    }
}

TEST_F(Detection, CirclesTheFaceInPureBlueThreePixelsThick)
{
    const PlacedFace cases[] = {
        {"centre, 200 px", {320, 240}, 200, false},
        {"top left corner, 120 px", {66, 66}, 120, false},
        {"left border, 140 px, circle clipped", {61.6, 240}, 140, true},
    };
    for (const PlacedFace& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat frame = plainFrame(vga);
        astronaut().paste(frame, c.centre, c.side);
        // With no pure blue beforehand, every such pixel found afterwards was painted by the step.
        ASSERT_EQ(countPureBlue(frame), 0);
        const std::vector<cv::Rect> found = halfSizeFaces(frame);
        ASSERT_EQ(found.size(), 1u);
        const ExpectedCircle circle = circleFor(found[0]);

        const Step step = detect(frame);
        ASSERT_EQ(step.queued.size(), 1u);

        // Thickness 3 paints the band from radius - 2 to radius + 2: every
        // pixel within 1.5 of the radius is blue, nothing 3 or more away
        // from it has changed.
        int unpainted = 0, stray = 0, offColour = 0;
        for (int y = 0; y < frame.rows; ++y) {
            for (int x = 0; x < frame.cols; ++x) {
                // Distance from the ring's centre line, inside or outside. For radius 100, pixels
                // 99 and 101 from the centre both give 1.
                const double off = std::abs(std::hypot(x - circle.centre.x, y - circle.centre.y) - circle.radius);
                const cv::Vec3b after = step.marked.at<cv::Vec3b>(y, x);
                const bool changed = after != frame.at<cv::Vec3b>(y, x);
                // Between 1.5 and 3 from the radius a pixel may be painted or not, since that
                // depends on how the circle is rasterised. If it did change, offColour still
                // requires it to be pure blue, which rules out smoothed edges.
                unpainted += off <= 1.5 && !isPureBlue(after);
                stray += off >= 3.0 && changed;
                offColour += changed && !isPureBlue(after);
            }
        }
        EXPECT_EQ(unpainted, 0);
        EXPECT_EQ(stray, 0);
        EXPECT_EQ(offColour, 0);

        // Along the axes: five blue pixels across the ring, none beyond.
        const cv::Point& o = circle.centre;
        const int r = circle.radius;
        const cv::Rect inside(0, 0, frame.cols, frame.rows);
        // The axis points lie at whole distances from the centre, so the thickness can be checked
        // exactly here. For radius 100, the pixels at 98 to 102 must be blue and those at 97 and
        // 103 must not.
        for (const cv::Point dir : {cv::Point(1, 0), cv::Point(-1, 0), cv::Point(0, 1), cv::Point(0, -1)}) {
            for (int k = -3; k <= 3; ++k) {
                const cv::Point p = o + dir * (r + k);
                // A clipped ring has axis points outside the image, and reading them with at()
                // would be out of bounds.
                if (!inside.contains(p))
                    continue;
                const bool blue = isPureBlue(step.marked.at<cv::Vec3b>(p));
                EXPECT_EQ(blue, std::abs(k) <= 2) << "at " << p << ", " << k << " from the radius";
            }
        }
        EXPECT_EQ(step.marked.at<cv::Vec3b>(o), frame.at<cv::Vec3b>(o)) << "the centre stays unmarked";
    }
}

TEST_F(Detection, WithoutAFaceQueuesNothingAndStillShowsTheFrame)
{
    struct Case {
        const char* name;
        cv::Mat frame;
    };
    const Case cases[] = {
        {"plain 640 x 480", plainFrame(vga)},
        {"plain 800 x 600", plainFrame(cv::Size(800, 600), cv::Scalar(30, 90, 200))},
        {"shuttle model 640 x 480", astronaut().sceneryFrame(vga)},
        {"shuttle model 1280 x 720", astronaut().sceneryFrame(cv::Size(1280, 720))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A minimum side of 0 lifts the size floor, so the frame holds no face of any size and the
        // empty queue isn't just the floor at work.
        ASSERT_TRUE(halfSizeFaces(c.frame, 0).empty()) << "the picture should hold no face at all";
        // Another size is put on show first. Otherwise a step that showed nothing could pass on
        // the size left from the row before.
        const cv::Size before = showPlaceholder();
        ASSERT_NE(before, c.frame.size());

        const Step step = detect(c.frame);
        EXPECT_TRUE(step.queued.empty());
        // The infinity norm is the largest difference in any channel of any pixel, so zero means
        // the frames are identical.
        EXPECT_EQ(cv::norm(step.marked, c.frame, cv::NORM_INF), 0.0) << "nothing drawn";
        EXPECT_EQ(step.shown, c.frame.size()) << "the unmarked frame is shown";
        EXPECT_EQ(step.stderrText, "");
    }
}

// The floor is detectMinSide in the half-size image: 30 there is 60 in the frame. The faces of 44,
// 48 and 52 pixels come to about 22, 24 and 26, above the 20 used for the comparison search and
// below the floor.
TEST_F(Detection, IgnoresFacesUnderSixtyPixels)
{
    struct Case {
        const char* name;
        cv::Point2d centre;
        double side;
    };
    const Case cases[] = {
        {"44 px face", {320, 180}, 44},
        {"48 px face", {370, 300}, 48},
        {"52 px face", {320, 240}, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat frame = astronaut().frameWithFace(vga, c.centre, c.side);
        // Without the floor the cascade finds the face, under 30 half-size pixels.
        const std::vector<cv::Rect> unfloored = halfSizeFaces(frame, 20);
        ASSERT_EQ(unfloored.size(), 1u);
        // Together with the box count this shows that the cascade does recognise the face and that
        // its size alone keeps it out.
        ASSERT_LT(unfloored[0].width, detectMinSide);

        const Step step = detect(frame);
        EXPECT_TRUE(step.queued.empty());
        EXPECT_EQ(countPureBlue(step.marked), 0);
        EXPECT_EQ(step.shown, vga);
    }
}

struct TwoFaces {
    const char* name;
    cv::Point2d largeCentre;
    double largeSide;
    cv::Point2d smallCentre;
    double smallSide;
};

// Each arrangement comes with the larger face on either side, so following the leftmost or
// rightmost face would fail. In the first two the larger face is also the lower one, so following
// the topmost would fail as well.
const TwoFaces twoFaceLayouts[] = {
    {"larger left", {170, 260}, 150, {500, 200}, 100},
    {"larger right", {470, 260}, 150, {140, 200}, 100},
    {"larger left, same height", {170, 240}, 140, {490, 240}, 110},
    {"larger right, same height", {470, 240}, 140, {150, 240}, 110},
};

TEST_F(Detection, OfTwoFacesFollowsTheLargerWhicheverSideItIsOn)
{
    for (const TwoFaces& c : twoFaceLayouts) {
        SCOPED_TRACE(c.name);
        cv::Mat frame = plainFrame(vga);
        const PastedFace large = astronaut().paste(frame, c.largeCentre, c.largeSide);
        const PastedFace small = astronaut().paste(frame, c.smallCentre, c.smallSide);
        const std::vector<cv::Rect> found = halfSizeFaces(frame);
        // If the cascade saw just one of them, the step would have no choice to make and the test
        // would prove nothing.
        ASSERT_EQ(found.size(), 2u) << "the cascade should see both faces";
        // The box the detector put on the larger pasted face, found from
        // where the faces were pasted, not from a rule of choice.
        const auto onLarge = std::find_if(found.begin(), found.end(), [&](const cv::Rect& box) {
            const cv::Point centre = circleFor(box).centre;
            return std::hypot(centre.x - large.centre.x, centre.y - large.centre.y) <
                   onFaceCentreTolerance * large.side;
        });
        ASSERT_NE(onLarge, found.end()) << "no box on the larger face";
        const ExpectedCircle circle = circleFor(*onLarge);

        const Step step = detect(frame);
        // The second face must not be queued either; one step gives at most one observation here.
        ASSERT_EQ(step.queued.size(), 1u);
        expectObservationOf(step.queued[0], circle, startReferenceX, startReferenceY);
        expectOnFace(step.queued[0], large);

        // One ring only, round the larger face: no blue near the smaller.
        int blue = 0, elsewhere = 0;
        for (int y = 0; y < frame.rows; ++y) {
            for (int x = 0; x < frame.cols; ++x) {
                if (!isPureBlue(step.marked.at<cv::Vec3b>(y, x)))
                    continue;
                ++blue;
                const double off = std::abs(std::hypot(x - circle.centre.x, y - circle.centre.y) - circle.radius);
                elsewhere += off >= 3.0;
            }
        }
        // A ring five pixels wide covers about its circumference times five: for radius 75, 2 * pi
        // * 75 * 5 is about 2356 pixels. The tenth of tolerance absorbs the rasterised edges but
        // not a second ring.
        const double ring = 2 * CV_PI * circle.radius * 5;
        EXPECT_NEAR(blue, ring, 0.1 * ring);
        EXPECT_EQ(elsewhere, 0);
        // The ring's centre is farther from the smaller face than the radius and half that face's
        // side together, so the ring passes clear of it.
        EXPECT_GT(std::hypot(circle.centre.x - small.centre.x, circle.centre.y - small.centre.y),
                  circle.radius + small.side / 2);
    }
}

TEST_F(Detection, KeepsToTheSameFaceRunAfterRun)
{
    // Several detector threads hand faces back in varying order.
    ASSERT_GT(cv::getNumThreads(), 1);
    // Two faces are needed, since with a single one the order in which they are handed back could
    // not matter.
    const TwoFaces& layout = twoFaceLayouts[0];
    cv::Mat frame = plainFrame(vga);
    const PastedFace large = astronaut().paste(frame, layout.largeCentre, layout.largeSide);
    astronaut().paste(frame, layout.smallCentre, layout.smallSide);

    const Step first = detect(frame);
    ASSERT_EQ(first.queued.size(), 1u);
    expectOnFace(first.queued[0], large);
    // The first step above counts as run 0, making 25 in all. Each works on a fresh copy of the
    // same frame, so exact equality is required and a single switch to the smaller face fails.
    for (int run = 1; run < 25; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Step again = detect(frame);
        ASSERT_EQ(again.queued.size(), 1u);
        EXPECT_EQ(again.queued[0].radius, first.queued[0].radius);
        EXPECT_EQ(again.queued[0].dx, first.queued[0].dx);
        EXPECT_EQ(again.queued[0].dy, first.queued[0].dy);
    }
}

// However many cores there are, detection's work is shared by the few
// threads cvInit chose, never more than the cores: the library's own pool
// has a worker per core.
TEST_F(Detection, RunsOnTheChosenThreadsHoweverManyCores)
{
    // The setting may be larger than this machine's core count, so the expected number is the
    // smaller of the two.
    const int chosen = std::min(detectionThreads, cv::getNumberOfCPUs());
    EXPECT_EQ(cv::getNumThreads(), chosen);
    // Slow pieces, so that every worker the pool has takes some.
    std::mutex guard;
    std::set<std::thread::id> workers;
    // The range of 64 is asked for in 64 stripes, so there are many more pieces than chosen
    // threads and idle workers have something to pick up.
    cv::parallel_for_(
        cv::Range(0, 64),
        [&](const cv::Range&) {
            // Sleeping before taking the lock lets the pieces overlap. The lock is then needed
            // because several workers insert into the same set.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::lock_guard<std::mutex> lock(guard);
            workers.insert(std::this_thread::get_id());
        },
        64);
    // An upper bound, not equality: the scheduler needn't give every worker a piece, but more
    // distinct threads than chosen would mean that the limit doesn't hold.
    EXPECT_LE(workers.size(), static_cast<std::size_t>(chosen));
}

// An odd frame is where the half size and the frame stop being in an exact ratio of two, so both
// the rounding and the way back to frame pixels show.
TEST_F(Detection, OddSizedFrameUsesTheRoundedDownHalfSize)
{
    const cv::Size odd(641, 481);
    ASSERT_EQ(halfSize(odd), cv::Size(320, 240));
    for (const cv::Point2d at : {cv::Point2d(321, 241), cv::Point2d(200, 180), cv::Point2d(450, 300)}) {
        SCOPED_TRACE("face at " + std::to_string(at.x) + ", " + std::to_string(at.y));
        const cv::Mat frame = astronaut().frameWithFace(odd, at, 140);
        // The size is written out instead of taken from halfSize, so the expected box doesn't
        // depend on the function being tested.
        const std::vector<cv::Rect> found = facesAtSize(frame, cv::Size(320, 240));
        ASSERT_EQ(found.size(), 1u);
        // Rounding the half size up would have found another box.
        ASSERT_NE(facesAtSize(frame, cv::Size(321, 241)), found);

        const Step step = detect(frame);
        ASSERT_EQ(step.queued.size(), 1u);
        // Twice the half-size box's centre, exactly.
        const cv::Rect& box = found[0];
        // Adding the reference point back gives the circle's centre in the frame. The factor must
        // be 2 and not 641 / 320: a box at x 100 with width 40 gives 240, where the true ratio
        // would give 240.375.
        EXPECT_EQ(step.queued[0].dx + myFaceX, 2 * box.x + box.width);
        EXPECT_EQ(step.queued[0].dy + myFaceY, 2 * box.y + box.height);
        expectObservationOf(step.queued[0], circleFor(box), startReferenceX, startReferenceY);
        // The shown size is the full odd frame, not twice the half size, which would be 640 x 480.
        EXPECT_EQ(step.shown, odd);
    }
}

}  // namespace
