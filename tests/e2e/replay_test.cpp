// The replay build fed a recording of the test photograph's face: the
// observations on stdout, the circle in "result", the view turning with
// the face and e re-centring it.
#include "e2e.h"

#include <cmath>
#include <sched.h>
#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>

#include "support/damage.h"
#include "support/face_recording.h"
#include "support/photos.h"

namespace {

// The reference point starts at (320, 340): a face left of it turns the
// view left, one right of it turns it right.
const cv::Point faceLeft(200, 340);
const cv::Point faceRight(440, 340);

class Replay : public DesktopTest {
protected:
    std::string record(const std::vector<Stretch>& stretches)
    {
        return writeFaceSequence(&astronaut(), frames_.path(), stretchesOf(stretches));
    }

    // Reads stdout until `count` observations have been applied in all,
    // keeping their smoothed radii; throws if they do not come.
    void observeUntil(Program& program, std::size_t count)
    {
        if (radii_.size() >= count)
            return;
        for (const double radius : awaitObservations(program, static_cast<int>(count - radii_.size())))
            radii_.push_back(radius);
    }

    // The observations applied after the recording ran out: none.
    void expectNoFurtherObservations(Program& program)
    {
        const std::optional<std::string> line = program.lineWhere(isFaceLine, 1500ms);
        EXPECT_FALSE(line.has_value()) << "applied after the last frame: " << *line;
    }

    TempDir frames_;
    std::vector<double> radii_;
};

// Pure-blue pixels near a face centre and anywhere else in "result".
struct BlueCount {
    int nearFace;
    int elsewhere;
};
BlueCount blueAround(const cv::Mat& result, cv::Point face)
{
    const cv::Rect near(face.x - 75, face.y - 75, 150, 150);
    const int all = countWhere(result, cv::Rect(0, 0, result.cols, result.rows), isPureBlue);
    const int inside = countWhere(result, near, isPureBlue);
    return BlueCount{inside, all - inside};
}

TEST_F(Replay, ResultCirclesTheFaceAndEachTickWithAFaceIsApplied)
{
    const int stretch = 40;
    const std::string replay = record({{stretch, faceLeft}, {stretch, faceRight}});
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", replay}});
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(recordingSize);

    // Well inside the first stretch: the circle round the face on the left.
    observeUntil(*velmora, 10);
    const BlueCount left = blueAround(x_->capture(result), faceLeft);
    // A circle of radius about 50, 3 pixels thick.
    EXPECT_GT(left.nearFace, 500);
    EXPECT_EQ(left.elsewhere, 0);

    // Well inside the second: the circle has followed the face.
    observeUntil(*velmora, stretch + 10);
    const BlueCount right = blueAround(x_->capture(result), faceRight);
    EXPECT_GT(right.nearFace, 500);
    EXPECT_EQ(right.elsewhere, 0);

    // One observation per frame, and none once the recording has run out.
    observeUntil(*velmora, 2 * stretch);
    expectNoFurtherObservations(*velmora);

    // The first stretch shows one face, one radius r, a whole number of
    // pixels: the smoothed radius starts at 1 and goes a tenth of the way
    // towards r - 30 with each observation.
    const double r = (radii_[0] - 1.0) / 0.1 + 31.0;
    EXPECT_NEAR(r, std::round(r), 1e-3) << "first smoothed radius " << radii_[0];
    EXPECT_GT(r, 40.0);
    EXPECT_LT(r, 70.0);
    for (int i = 1; i < stretch; ++i) {
        const double expected = radii_[i - 1] + 0.1 * (std::round(r) - 30.0 - radii_[i - 1]);
        EXPECT_NEAR(radii_[i], expected, 1e-3) << "observation " << i;
    }

    // Esc still ends it with "result" open, and nothing came on stderr.
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

TEST_F(Replay, TheViewTurnsWithTheFaceAndERecentresIt)
{
    const int blank = 60;
    const int left = 40;
    const int settle = 75;  // observations for the view to settle: 0.9^75 is 0.04 %
    const int right = 2 * settle + 20;
    const std::string replay = record({{blank, std::nullopt}, {left, faceLeft}, {right, faceRight}});
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", replay}});
    const XWindowId corridor = corridorOf(*velmora);

    // Before the first face: straight down the corridor.
    const cv::Mat straight = steadyPicture(corridor);
    ASSERT_EQ(velmora->out().find(faceLinePrefix), std::string::npos)
        << "a face was applied before the straight picture was taken";
    expectStraightCorridor(straight);
    const cv::Point2d straightEnd = *farEndCentre(straight);

    // A face left of the reference point turns the view left: the far end
    // moves right in the picture.
    observeUntil(*velmora, left - 5);
    const cv::Mat turnedLeft = x_->capture(corridor);
    expectCorridorDrawn(turnedLeft);
    const std::optional<cv::Point2d> leftEnd = farEndCentre(turnedLeft);
    ASSERT_TRUE(leftEnd.has_value());
    EXPECT_GT(leftEnd->x, straightEnd.x + 60);
    EXPECT_NEAR(leftEnd->y, straightEnd.y, 10);

    // The face moves right of it: the far end moves to the left.
    observeUntil(*velmora, left + settle);
    const cv::Mat turnedRight = x_->capture(corridor);
    expectCorridorDrawn(turnedRight);
    const std::optional<cv::Point2d> rightEnd = farEndCentre(turnedRight);
    ASSERT_TRUE(rightEnd.has_value());
    EXPECT_LT(rightEnd->x, straightEnd.x - 60);
    EXPECT_NEAR(rightEnd->y, straightEnd.y, 10);

    // The face has held still: e makes where it is straight ahead, and the
    // view settles back to the start picture.
    focusWindow(corridor);
    pressKey("e");
    observeUntil(*velmora, left + right);
    expectNoFurtherObservations(*velmora);
    const cv::Mat recentred = steadyPicture(corridor);
    const std::optional<cv::Point2d> recentredEnd = farEndCentre(recentred);
    ASSERT_TRUE(recentredEnd.has_value());
    EXPECT_NEAR(recentredEnd->x, straightEnd.x, 1.0);
    EXPECT_NEAR(recentredEnd->y, straightEnd.y, 1.0);
    const double offStraight = meanAbsDiff(recentred, straight);
    EXPECT_LT(offStraight, 0.1 * meanAbsDiff(turnedRight, straight));
    EXPECT_LT(offStraight, 3.0);

    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

// Damaged frame files in the middle of a recording, as a full disk or a
// torn copy leave them: each costs its own tick, silently, and every frame
// after them is played.
TEST_F(Replay, DamagedFramesCostTheirOwnTickAndTheRestPlay)
{
    const int frames = 40;
    const std::string replay = record({{frames, faceLeft}});
    const cv::Mat faceFrame = cv::imread(sequenceFrame(frames_.path(), 12));
    ASSERT_FALSE(faceFrame.empty());
    writeWholeFile(sequenceFrame(frames_.path(), 12), truncatedPng(faceFrame));
    writeWholeFile(sequenceFrame(frames_.path(), 13), "");
    // Whatever libjpeg makes of this one, it holds no face.
    writeWholeFile(sequenceFrame(frames_.path(), 14),
                   damagedJpeg(cv::Mat(recordingSize, CV_8UC3, cv::Scalar(128, 128, 128))));

    const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", replay}});
    const XWindowId corridor = corridorOf(*velmora);
    observeUntil(*velmora, frames - 3);
    expectNoFurtherObservations(*velmora);
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

// Qt behind "result" complains on stderr about a runtime folder that is
// missing or open to others, as under su or sudo; the program keeps
// stderr its own, unless the user asks for Qt's warnings.
TEST_F(Replay, NoRuntimeFolderOrAnOpenOneLeavesStderrQuiet)
{
    const std::string replay = record({{400, faceLeft}});
    TempDir open;
    ASSERT_EQ(chmod(open.path().c_str(), 0755), 0);
    const struct {
        const char* name;
        std::vector<EnvChange> env;
        const char* stderrHolds;  // nothing if stderr must stay empty
    } cases[] = {
        {"XDG_RUNTIME_DIR unset", {{"XDG_RUNTIME_DIR", std::nullopt}}, nullptr},
        {"XDG_RUNTIME_DIR open to all (0755)", {{"XDG_RUNTIME_DIR", open.path()}}, nullptr},
        {"unset, and the user asks for Qt's warnings",
         {{"XDG_RUNTIME_DIR", std::nullopt}, {"QT_LOGGING_RULES", "default.warning=true"}},
         "QStandardPaths: XDG_RUNTIME_DIR not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EnvChange> env = c.env;
        env.emplace_back("VELMORA_REPLAY", replay);
        const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, env);
        const XWindowId corridor = corridorOf(*velmora);
        resultWindow(recordingSize);
        radii_.clear();
        observeUntil(*velmora, 5);
        const std::string err = quitWithEsc(*velmora, corridor);
        if (c.stderrHolds == nullptr)
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err.find(c.stderrHolds), std::string::npos) << err;
    }
}

// A process held to fewer cores than detection's threads (taskset, a
// container's CPU set) gets as many threads as it has cores: the pool
// refuses more, and says so on stderr.
TEST_F(Replay, OnOneCoreItFollowsTheFaceAndStderrStaysQuiet)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int core = 0;
    while (!CPU_ISSET(core, &allowed))
        ++core;
    const std::string replay = record({{400, faceLeft}});
    const std::unique_ptr<Program> velmora = start(
        "taskset", {"--cpu-list", std::to_string(core), builtProgram("velmora-replay")}, {{"VELMORA_REPLAY", replay}});
    const XWindowId corridor = corridorOf(*velmora);
    resultWindow(recordingSize);
    observeUntil(*velmora, 5);
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

}  // namespace
