/*
 * Judges running programs from outside, by captured window pixels, the effect of held keys, output
 * lines and exit status. A test usually gets a window from corridorOf, takes a reference with
 * steadyPicture, then sends keys and compares later captures with that reference. Two measures of
 * sameness serve this: sameView tolerates a share of differing pixels anywhere, while
 * sameStraightView demands equality outside a central rectangle. expectWalkIn records its views in
 * a WalkIn, which expectWalkBackToStart then needs as the path to retrace. Waits poll against a
 * steady_clock deadline, and DesktopTest holds the server and client they work on.
 */
#include "e2e.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "shell.h"

namespace {
constexpr auto pollStep = 15ms;
// A view unchanged over this many ticks counts as steady.
constexpr auto steadyFor = 300ms;
}  // namespace

std::string builtProgram(const std::string& name)
{
    return std::string(VELMORA_BINARY_DIR) + "/" + name;
}

std::vector<EnvChange> withFakeCamera(std::vector<EnvChange> settings)
{
#ifdef VELMORA_PRELOAD_FIRST
    // The loader takes LD_PRELOAD entries from left to right, so the library named first comes
    // ahead of the fake camera in symbol lookup.
    settings.emplace_back("LD_PRELOAD", std::string(VELMORA_PRELOAD_FIRST) + ":" + VELMORA_FAKECAM);
#else
    settings.emplace_back("LD_PRELOAD", VELMORA_FAKECAM);
#endif
    return settings;
}

int differingPixels(const cv::Mat& a, const cv::Mat& b)
{
    // Pictures that can't be compared count as wholly different, since absdiff throws on a
    // mismatch. An empty picture against one of 640 x 480 gives 307200.
    if (a.size() != b.size() || a.type() != b.type())
        return std::max(a.cols * a.rows, b.cols * b.rows);
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::Mat any;
    // Adds the three channels into one, because countNonZero takes a single channel. Eight-bit
    // sums saturate instead of wrapping, so a difference of (200, 100, 0) becomes 255 and can't
    // fall back to zero.
    cv::transform(diff, any, cv::Matx13f(1, 1, 1));
    return cv::countNonZero(any);
}

bool sameStraightView(const cv::Mat& a, const cv::Mat& b)
{
    // An empty capture never matches, not even another empty one.
    if (a.empty() || a.size() != b.size() || a.type() != b.type())
        return false;
    // Where the far polygons' depth ties fall when looking straight.
    const cv::Rect farEnd(a.cols / 2 - 140, a.rows / 2 - 110, 280, 220);
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // Blanks the centre in the difference, so whatever is drawn there can't count. At 640 x 480
    // this covers x 180 to 459 and y 130 to 349; the picture must be at least 280 x 220 for the
    // rectangle to fit.
    diff(farEnd).setTo(cv::Scalar::all(0));
    return cv::countNonZero(diff.reshape(1)) == 0;
}

bool sameView(const cv::Mat& a, const cv::Mat& b)
{
    // The limit is a twentieth of the pixels: at 640 x 480, 15359 differing pixels still pass and
    // 15360 do not. Pictures of different sizes fail through the full count differingPixels
    // returns.
    return !a.empty() && differingPixels(a, b) < static_cast<int>(a.total() / 20);
}

double meanAbsDiff(const cv::Mat& a, const cv::Mat& b)
{
    // The mean is taken over channel values, not pixels: 640 x 480 in three channels divides by
    // 921600. Both pictures must have the same size and type.
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
}

int countWhere(const cv::Mat& picture, const cv::Rect& area, bool (*test)(const cv::Vec3b&))
{
    // Clipping keeps the unchecked pixel access below inside the picture. An area wholly outside,
    // or an empty picture, leaves nothing to visit and counts 0.
    const cv::Rect inside = area & cv::Rect(0, 0, picture.cols, picture.rows);
    int count = 0;
    for (int y = inside.y; y < inside.y + inside.height; ++y)
        for (int x = inside.x; x < inside.x + inside.width; ++x)
            count += test(picture.at<cv::Vec3b>(y, x)) ? 1 : 0;
    return count;
}

void expectStraightCorridor(const cv::Mat& picture)
{
    // The fixed sample points below rely on this size. A failed ASSERT leaves only this function,
    // so the caller carries on.
    ASSERT_EQ(picture.size(), cv::Size(640, 480));
    // The far end of the corridor lies beyond the far plane: black, round
    // the centre of the picture.
    for (const cv::Point p :
         {cv::Point(320, 240), cv::Point(312, 240), cv::Point(328, 240), cv::Point(320, 232), cv::Point(320, 248)})
        EXPECT_TRUE(isBlack(picture.at<cv::Vec3b>(p))) << "at " << p << ": " << picture.at<cv::Vec3b>(p);
    const std::optional<cv::Point2d> centre = farEndCentre(picture);
    ASSERT_TRUE(centre.has_value());
    // Columns run from 0 to 639, so their middle is 319.5; rows give 239.5 in the same way.
    EXPECT_NEAR(centre->x, 319.5, 2.0);
    EXPECT_NEAR(centre->y, 239.5, 2.0);
    // Walls, floor and ceiling near every edge and corner: green panels.
    for (const cv::Point p : {cv::Point(20, 240), cv::Point(619, 240), cv::Point(320, 20), cv::Point(320, 459),
                              cv::Point(20, 20), cv::Point(619, 20), cv::Point(20, 459), cv::Point(619, 459)})
        EXPECT_TRUE(isGreen(picture.at<cv::Vec3b>(p))) << "at " << p << ": " << picture.at<cv::Vec3b>(p);
}

void expectCorridorDrawn(const cv::Mat& picture)
{
    ASSERT_EQ(picture.size(), cv::Size(640, 480));
    const int green = countWhere(picture, cv::Rect(0, 0, 640, 480), isGreen);
    EXPECT_GT(green, 640 * 480 * 3 / 4) << "green pixels";
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines, and empty text
    // gives none.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool isFaceLine(const std::string& line)
{
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    return line.rfind(faceLinePrefix, 0) == 0;
}

std::vector<double> awaitObservations(Program& program, int count)
{
    std::vector<double> radii;
    while (static_cast<int>(radii.size()) < count) {
        const std::optional<std::string> line = program.lineWhere(isFaceLine, 20s);
        if (!line)
            throw std::runtime_error("only " + std::to_string(radii.size()) + " of " + std::to_string(count) +
                                     " observations came; stderr: " + program.err());
        radii.push_back(std::stod(line->substr(faceLinePrefix.size())));
    }
    return radii;
}

void expectOnlyReshapeLines(const std::string& out)
{
    const std::vector<std::string> lines = linesOf(out);
    // Without this, a program that printed nothing would pass, as the loop would have no line to
    // check.
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line, firstReshapeLine);
}

bool awaitFocus(XClient& x, XWindowId window)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (x.focused() != window) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(15ms);
    }
    return true;
}

DesktopTest::DesktopTest(int screenWidth, int screenHeight, WindowManager manager)
    : server_(screenWidth, screenHeight, manager)
{
    // The server is already up here, as members are initialised before the body runs. x_ is
    // declared after server_, so on teardown the client goes first, while its server still exists.
    useFreshRuntimeDir();
    x_ = std::make_unique<XClient>();
}

DesktopTest::DesktopTest(const std::vector<MonitorArea>& monitors, WindowManager manager) : server_(monitors, manager)
{
    useFreshRuntimeDir();
    x_ = std::make_unique<XClient>();
}

std::unique_ptr<Program> DesktopTest::start(const std::string& program, const std::vector<std::string>& args,
                                            const std::vector<EnvChange>& env)
{
    return std::make_unique<Program>(program, args, env);
}

XWindowId DesktopTest::corridorOf(Program& program)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked on each pass so that a crash at startup is reported at once with stderr, not
        // after the full 30 s.
        if (!program.running())
            throw std::runtime_error("the program ended before its window came; stderr: " + program.err());
        const std::optional<XWindowId> window = x_->waitForWindow(corridorTitle, 0ms);
        if (window) {
            // Drawn once something but the black clear colour is on it.
            const cv::Mat picture = x_->capture(*window);
            if (!picture.empty() && countWhere(picture, cv::Rect(0, 0, 640, 480), isGreen) > 0)
                return *window;
        }
        std::this_thread::sleep_for(pollStep);
    }
    throw std::runtime_error("no drawn window titled \"" + corridorTitle + "\"; stderr: " + program.err());
}

cv::Mat DesktopTest::steadyPicture(XWindowId window, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    cv::Mat last = x_->capture(window);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pollStep);
        cv::Mat now = x_->capture(window);
        // The comparison is with the first picture of the quiet stretch, not the previous capture,
        // so a slow drift adds up until it counts as a change. An empty capture also restarts the
        // clock.
        if (!sameView(now, last)) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (!last.empty() && std::chrono::steady_clock::now() - since >= steadyFor) {
            return last;
        }
    }
    throw std::runtime_error("the window never held still");
}

void DesktopTest::expectCorridorWithoutTracking(XWindowId window)
{
    EXPECT_EQ(x_->geometry(window), corridorGeometry);
    expectStraightCorridor(steadyPicture(window));
    // A second of ticks: had the camera been opened, "result" would be up.
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(x_->windowsTitled(resultTitle, false).empty()) << "a \"result\" window opened";
        std::this_thread::sleep_for(50ms);
    }
    expectUpArrowWalks(window);
}

void DesktopTest::expectUpArrowWalks(XWindowId window, bool giveFocus)
{
    const cv::Mat before = steadyPicture(window);
    if (giveFocus)
        focusWindow(window);
    walkInFrom(window, before);
    const cv::Mat after = steadyPicture(window);
    // walkInFrom returns quietly when its time runs out; this comparison is what turns an unmoved
    // view into a failure.
    EXPECT_FALSE(sameView(before, after)) << "the up arrow did not move the eye";
    expectCorridorDrawn(after);
}

void DesktopTest::walkInFrom(XWindowId window, const cv::Mat& from, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    keysDown({"Up"});
    bool moved = false;
    while (!moved && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(pollStep);
        const cv::Mat now = x_->capture(window);
        // Both tests must hold. A shift of one level in every channel value changes all pixels but
        // has a mean of exactly 1.0, so it does not count as movement.
        moved = !sameView(now, from) && meanAbsDiff(now, from) > 1.0;
    }
    // Also reached on timeout, so the key is not left held for the steps that follow.
    keysUp({"Up"});
}

XWindowId DesktopTest::resultWindow(cv::Size frameSize)
{
    const std::optional<XWindowId> result = x_->waitForWindow(resultTitle, 20s);
    if (!result)
        throw std::runtime_error("no \"result\" window");
    // The size gets its own 20 s, separate from the wait for the window to appear.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    WindowGeometry g = x_->geometry(*result);
    while (g.width != frameSize.width || g.height != frameSize.height) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::ostringstream message;
            message << "the \"result\" window stays " << g << ", frames are " << frameSize;
            throw std::runtime_error(message.str());
        }
        std::this_thread::sleep_for(pollStep);
        g = x_->geometry(*result);
    }
    return *result;
}

void DesktopTest::expectWalkIn(XWindowId window, const cv::Mat& startView, const std::function<void()>& release,
                               WalkIn& walkIn)
{
    // viewsDuring adds to the counter without clearing it.
    walkIn.mayHaveMissed = 0;
    std::vector<cv::Mat>& views = walkIn.views;
    views = viewsDuring(*x_, window, 1500ms, {startView}, &walkIn.mayHaveMissed);
    // The key must be up before steadyPicture, or the view would keep changing under it.
    release();
    const cv::Mat deepest = steadyPicture(window);
    if (!sameStraightView(deepest, views.back()))
        views.push_back(deepest);
    // About 30 ticks: a step every tick, each a new view.
    ASSERT_GE(views.size(), 10u) << "the up arrow hardly moved the eye";
    // The search runs down from the last view, so a view that recurs is found at its later place:
    // if views 1 and 3 matched, i = 1 would get 3 and fail.
    for (std::size_t i = 1; i < views.size(); ++i)
        EXPECT_EQ(placeOn(views, views[i], static_cast<int>(views.size()) - 1), static_cast<int>(i))
            << "view " << i << " was seen before";
    expectCorridorDrawn(deepest);
}

void WithoutCameraTest::SetUp()
{
    // The fixture's constructor has already started the server by now; skipping here keeps the
    // test body from running.
    if (access("/dev/video0", F_OK) == 0)
        GTEST_SKIP() << "this machine has a camera at /dev/video0";
}

std::string DesktopTest::quitWithEsc(Program& program, XWindowId corridor)
{
    focusWindow(corridor);
    return quitWithEscWhereFocused(program);
}

std::string DesktopTest::quitWithEscWhereFocused(Program& program)
{
    pressKey("Escape");
    const std::optional<ExitStatus> status = program.waitForExit(20s);
    if (!status) {
        // ASSERT macros work only in functions returning void, so this records the failure and
        // returns what stderr holds so far.
        ADD_FAILURE() << "Esc did not end the program";
        return program.err();
    }
    EXPECT_EQ(*status, exitedWith(0)) << describe(*status) << "; stderr: " << program.err();
    return program.err();
}

std::vector<cv::Mat> viewsDuring(XClient& x, XWindowId window, std::chrono::milliseconds hold,
                                 std::vector<cv::Mat> path, int* mayHaveMissed)
{
    const auto end = std::chrono::steady_clock::now() + hold;
    auto last = std::chrono::steady_clock::now();
    while (last < end) {
        cv::Mat now = x.capture(window);
        // Needs a path that is not empty; the caller seeds it with the view it starts from.
        if (!sameStraightView(now, path.back()))
            path.push_back(now);
        const auto captured = std::chrono::steady_clock::now();
        // Whole ticks between the ends of two captures are counted, so a gap of two and a half
        // ticks adds 2.
        if (mayHaveMissed != nullptr)
            *mayHaveMissed += static_cast<int>((captured - last) / std::chrono::milliseconds(tickMs));
        last = captured;
    }
    return path;
}

int placeOn(const std::vector<cv::Mat>& path, const cv::Mat& view, int from)
{
    // With twelve views and `from` 8, the order is 8 down to 0, then 9 to 11. `from` must be a
    // valid index.
    for (int i = from; i >= 0; --i)
        if (sameStraightView(path[i], view))
            return i;
    for (int i = from + 1; i < static_cast<int>(path.size()); ++i)
        if (sameStraightView(path[i], view))
            return i;
    return -1;
}

void expectWalkBackToStart(XClient& x, XWindowId window, const WalkIn& walkIn)
{
    const std::vector<cv::Mat>& views = walkIn.views;
    const std::size_t forgiven = 2 + static_cast<std::size_t>(walkIn.mayHaveMissed);
    int reached = static_cast<int>(views.size()) - 1;
    std::vector<cv::Mat> offPath;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // There is no sleep here, so captures follow each other as fast as they can and few steps slip
    // by. The loop lets one stray view beyond the allowance in, which is what makes the check
    // after it fail.
    while (reached > 0 && offPath.size() <= forgiven && std::chrono::steady_clock::now() < deadline) {
        const cv::Mat view = x.capture(window);
        const int at = placeOn(views, view, reached);
        if (at < 0) {
            // A stray view captured several times in a row is charged once.
            if (offPath.empty() || !sameStraightView(offPath.back(), view))
                offPath.push_back(view);
            continue;
        }
        EXPECT_LE(at, reached) << "the down arrow walked further in";
        // Never rises again, so each later view is held to the nearest point to the start reached
        // so far. Skipped steps are fine: going from 9 to 6 passes.
        reached = std::min(reached, at);
    }
    EXPECT_LE(offPath.size(), forgiven) << "the way back left the way in (" << walkIn.mayHaveMissed
                                        << " views of the way in may have gone unseen)";
    // Running out of time shows up here, as the loop itself reports nothing.
    EXPECT_EQ(reached, 0) << "the way back never reached the start view";
}
