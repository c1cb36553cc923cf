// What the window system may throw at the program: storms of keys, the
// window resized under it, the window closed from outside. The shipped
// program on a machine without a webcam, driven as a user or another
// client would.
#include "e2e.h"
#include "support/face_recording.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

class WindowFaults : public WithoutCameraTest {
protected:
    // With `held` down, `end` takes the corridor window away; the program
    // must end at once with status 0 and `stderrText` on stderr.
    void expectCleanEnd(Program& program, XWindowId window, const std::vector<std::string>& held,
                        const std::function<void()>& end, const std::string& stderrText)
    {
        if (!held.empty()) {
            focusWindow(window);
            keysDown(held);
            std::this_thread::sleep_for(200ms);
        }
        end();
        const std::optional<ExitStatus> status = program.waitForExit(10s);
        if (!held.empty())
            keysUp(held);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, exitedWith(0)) << describe(*status);
        EXPECT_EQ(program.err(), stderrText);
    }
};

// Keys of a keyboard, by keysym name. The program acts on the arrows and
// on e; Shift held over e makes it an E, which it ignores, as it ignores
// the rest.
const std::vector<std::string> stormKeys = {"Up", "Down", "Left", "Right", "e", "Shift_L", "F5", "a", "space", "Next"};

// Presses and releases in a random order, as a keyboard can send them: no
// key goes down twice without going up between, none goes up that is not
// down. It ends with exactly `heldAtEnd` down.
std::vector<KeyStroke> keyStorm(unsigned seed, int strokes, const std::set<std::string>& heldAtEnd)
{
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    std::vector<std::string> held;
    std::vector<KeyStroke> storm;
    for (int i = 0; i < strokes; ++i) {
        std::vector<std::string> up;
        for (const std::string& key : stormKeys)
            if (std::find(held.begin(), held.end(), key) == held.end())
                up.push_back(key);
        const bool release = up.empty() || (!held.empty() && std::bernoulli_distribution(0.5)(random));
        if (release) {
            const std::string key = pick(held);
            held.erase(std::find(held.begin(), held.end(), key));
            storm.push_back({key, false});
        } else {
            const std::string key = pick(up);
            held.push_back(key);
            storm.push_back({key, true});
        }
    }
    // Let go of the rest, then press what is to stay held, each in a
    // random order.
    std::shuffle(held.begin(), held.end(), random);
    for (const std::string& key : held)
        if (heldAtEnd.count(key) == 0)
            storm.push_back({key, false});
    std::vector<std::string> toPress;
    for (const std::string& key : heldAtEnd)
        if (std::find(held.begin(), held.end(), key) == held.end())
            toPress.push_back(key);
    std::shuffle(toPress.begin(), toPress.end(), random);
    for (const std::string& key : toPress)
        storm.push_back({key, true});
    return storm;
}

// How often the storm presses `key`, and how often e with Shift down.
int presses(const std::vector<KeyStroke>& storm, const std::string& key)
{
    return static_cast<int>(
        std::count_if(storm.begin(), storm.end(), [&](const KeyStroke& s) { return s.down && s.key == key; }));
}
int shiftedEs(const std::vector<KeyStroke>& storm)
{
    bool shift = false;
    int count = 0;
    for (const KeyStroke& s : storm) {
        if (s.key == "Shift_L")
            shift = s.down;
        else if (s.key == "e" && s.down && shift)
            ++count;
    }
    return count;
}

// After a storm the eye is where the keys held at its end say: with no
// arrow held, or both, it has not moved and does not move; with the up
// arrow alone it walks in a step per tick, and the down arrow walks it
// back out through the same places to the start. Presses and releases in
// the storm that the program lost or misread would leave an arrow's flag
// wrong and the eye moving, or still, when it should not be.
TEST_F(WindowFaults, KeyStormLeavesTheEyeWhereTheKeysHeldAtItsEndSay)
{
    struct Case {
        const char* name;
        std::vector<KeyStroke> storm;
        std::set<std::string> heldAtEnd;
    };
    const std::set<std::string> none;
    const std::set<std::string> both{"Up", "Down"};
    const std::set<std::string> up{"Up"};
    const Case cases[] = {
        {"a storm, nothing held at the end", keyStorm(1, 300, none), none},
        {"another storm, nothing held at the end", keyStorm(2, 300, none), none},
        {"a storm, both arrows held at the end", keyStorm(3, 300, both), both},
        {"another storm, both arrows held at the end", keyStorm(4, 300, both), both},
        {"a storm, the up arrow alone held at the end", keyStorm(5, 300, up), up},
        {"another storm, the up arrow alone held at the end", keyStorm(6, 300, up), up},
        // An arrow let go and pressed again while the other goes down, all
        // between two ticks: the release is no keyboard repeat, and the
        // other arrow's press that follows it must not be lost.
        {"down tapped, then both arrows held", {{"Down", true}, {"Down", false}, {"Up", true}, {"Down", true}}, both},
        {"up tapped, then both arrows held", {{"Up", true}, {"Up", false}, {"Down", true}, {"Up", true}}, both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<KeyStroke>& storm = c.storm;
        if (storm.size() > 100) {
            // Every key of the keyboard gets its turn, E among them.
            for (const std::string& key : stormKeys)
                ASSERT_GE(presses(storm, key), 5) << key;
            ASSERT_GE(shiftedEs(storm), 2);
        }

        const std::unique_ptr<Program> velmora = start(builtProgram("velmora"));
        const XWindowId window = corridorOf(*velmora);
        const cv::Mat startView = steadyPicture(window);
        expectStraightCorridor(startView);
        focusWindow(window);

        velmora->whilePaused([&] { keyStrokes(storm); });
        ASSERT_TRUE(velmora->running()) << velmora->err();

        std::vector<std::string> held(c.heldAtEnd.begin(), c.heldAtEnd.end());
        const bool walks = c.heldAtEnd == up;
        if (!walks) {
            // A second of ticks on the start view and nothing else.
            const std::vector<cv::Mat> seen = viewsDuring(*x_, window, 1000ms, {startView});
            EXPECT_EQ(seen.size(), 1u) << "the eye moved after the storm";
            if (!held.empty())
                velmora->whilePaused([&] { keysUp(held); });
            EXPECT_TRUE(sameStraightView(steadyPicture(window), startView)) << "the eye moved";
            // The storm did reach the window: the up arrow alone moves the eye.
            walkInFrom(window, startView);
            EXPECT_GT(meanAbsDiff(steadyPicture(window), startView), 1.0) << "the up arrow no longer moves the eye";
        } else {
            // A new view every tick, never one seen before.
            WalkIn walkIn;
            ASSERT_NO_FATAL_FAILURE(expectWalkIn(
                window, startView, [&] { velmora->whilePaused([&] { keysUp(held); }); }, walkIn));

            // The down arrow retraces the way in, step for step, to the
            // start view, but for views the capture missed on the way in.
            velmora->whilePaused([&] { keysDown({"Down"}); });
            expectWalkBackToStart(*x_, window, walkIn);
            velmora->whilePaused([&] { keysUp({"Down"}); });
        }

        EXPECT_TRUE(velmora->running()) << velmora->err();
        EXPECT_EQ(quitWithEsc(*velmora, window), noCameraLine);
        expectOnlyReshapeLines(velmora->out());
    }
}

std::string reshapeLine(int width, int height)
{
    std::ostringstream line;
    line << "reshape w = " << width << "h = " << height;
    return line.str();
}

// Each size the window is given is reported once, as the X server gives
// it, and the program asks for 640 x 480 again, which is reported too.
// Sizes given between two ticks are reported one by one and answered by
// one request. Afterwards the corridor is drawn as before, full size.
TEST_F(WindowFaults, ResizedWindowReportsEachSizeAndReturnsTo640x480)
{
    struct Case {
        const char* name;
        std::vector<cv::Size> sizes;
        bool betweenTwoTicks;
    };
    const Case cases[] = {
        {"larger", {{800, 600}}, false},
        {"smaller", {{320, 200}}, false},
        {"one pixel", {{1, 1}}, false},
        {"wide and low", {{1000, 300}}, false},
        {"one pixel high", {{640, 1}}, false},
        {"three sizes between two ticks", {{800, 600}, {320, 200}, {1, 1}}, true},
    };
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora"));
    const XWindowId window = corridorOf(*velmora);
    ASSERT_EQ(velmora->nextLine(10s), firstReshapeLine);
    std::vector<std::string> expected{firstReshapeLine};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resize = [&] {
            for (const cv::Size& size : c.sizes)
                resizeWindow(window, size.width, size.height);
        };
        if (c.betweenTwoTicks)
            velmora->whilePaused(resize);
        else
            resize();
        for (const cv::Size& size : c.sizes) {
            expected.push_back(reshapeLine(size.width, size.height));
            EXPECT_EQ(velmora->nextLine(10s), expected.back());
        }
        expected.push_back(firstReshapeLine);
        EXPECT_EQ(velmora->nextLine(10s), firstReshapeLine) << "no 640 x 480 after the resize";

        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(x_->geometry(window) == corridorGeometry) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(15ms);
        EXPECT_EQ(x_->geometry(window), corridorGeometry);
        expectStraightCorridor(steadyPicture(window));
        ASSERT_TRUE(velmora->running()) << velmora->err();
    }

    // Nothing more comes, and nothing else came.
    EXPECT_EQ(velmora->nextLine(500ms), std::nullopt);
    EXPECT_EQ(quitWithEsc(*velmora, window), noCameraLine);
    EXPECT_EQ(linesOf(velmora->out()), expected);
}

// A window manager's close button: the program ends at once, with status
// 0 and nothing on stderr beyond its own line, whatever it was doing.
TEST_F(WindowFaults, CloseRequestFromTheWindowManagerEndsTheProgramCleanly)
{
    struct Case {
        const char* name;
        std::vector<std::string> held;
    };
    const Case cases[] = {
        {"idle", {}},
        {"while the up arrow walks the eye", {"Up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Program> velmora = start(builtProgram("velmora"));
        const XWindowId window = corridorOf(*velmora);
        steadyPicture(window);
        expectCleanEnd(
            *velmora, window, c.held, [&] { x_->askToClose(window); }, noCameraLine);
        expectOnlyReshapeLines(velmora->out());
        EXPECT_TRUE(x_->windowsTitled(corridorTitle, false).empty()) << "the window outlived the program";
    }
}

// Another client destroys the corridor window (a tool, a script, a
// window manager gone wrong). With no window left to press Esc in, the
// program ends at once, with status 0 and nothing more on stderr, whether
// "result" is up or not and whatever it was doing.
TEST_F(WindowFaults, CorridorDestroyedByAnotherClientEndsTheProgramCleanly)
{
    TempDir recording;
    const std::string greyFrames =
        writeFaceSequence(nullptr, recording.path(), stretchesOf({Stretch{400, std::nullopt}}));
    struct Case {
        const char* name;
        std::string program;
        std::vector<EnvChange> env;
        std::string stderrText;
        std::vector<std::string> held;
        bool throughXdotool;
        bool resultFirst;
    };
    // clang-format off
    const Case cases[] = {
        {"no camera, XDestroyWindow", "velmora", {}, noCameraLine, {}, false, false},
        {"no camera, xdotool windowclose", "velmora", {}, noCameraLine, {}, true, false},
        {"no camera, while the up arrow walks the eye", "velmora", {}, noCameraLine, {"Up"}, false, false},
        {"tracking, \"result\" up", "velmora-replay", {{"VELMORA_REPLAY", greyFrames}}, "", {}, false, false},
        {"tracking, \"result\" destroyed first", "velmora-replay", {{"VELMORA_REPLAY", greyFrames}}, "", {}, false,
         true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Program> velmora = start(builtProgram(c.program), {}, c.env);
        const XWindowId window = corridorOf(*velmora);
        steadyPicture(window);
        if (c.program == "velmora-replay") {
            const XWindowId result = resultWindow(recordingSize);
            if (c.resultFirst) {
                x_->destroy(result);
                // Frames go on being shown into the destroyed window.
                std::this_thread::sleep_for(500ms);
                ASSERT_TRUE(velmora->running()) << velmora->err();
            }
        }
        expectCleanEnd(
            *velmora, window, c.held,
            [&] {
                if (c.throughXdotool)
                    closeWindow(window);
                else
                    x_->destroy(window);
            },
            c.stderrText);
    }
}

}  // namespace
