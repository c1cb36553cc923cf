// Keys, held arrows and the re-centre key, driven through the real
// callbacks and the tick's held-key step.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <vector>

#include "shell.h"
#include "support/program_window.h"
#include "view/FaceObservation.h"
#include "view/display.h"
#include "viewer_state.h"

namespace {

// In a process of its own (as every test runs) it sees the viewer state
// as the program starts with it: the design's start values, no key held.
TEST(ViewerState, StartsAtTheDesignsStartValues)
{
    struct Start {
        const char* name;
        float value;
        float design;
    };
    // clang-format off
    const Start starts[] = {
        {"faceX", faceX, 0.0f},   {"faceY", faceY, 0.0f},   {"faceRadius", faceRadius, 1.0f},
        {"myFaceX", myFaceX, 320.0f}, {"myFaceY (340, not 240)", myFaceY, 340.0f}, {"myZ", myZ, 35.0f},
        {"key_up", static_cast<float>(key_up), 0.0f}, {"key_down", static_cast<float>(key_down), 0.0f},
    };
    // clang-format on
    for (const Start& s : starts)
        EXPECT_EQ(s.value, s.design) << s.name;
}

enum class Call { keyboard, specialDown, specialUp, ticks };

struct Step {
    Call call;
    int code;  // key code, or the number of ticks
};

Step key(int code)
{
    return {Call::keyboard, code};
}
Step press(int code)
{
    return {Call::specialDown, code};
}
Step release(int code)
{
    return {Call::specialUp, code};
}
Step ticks(int count)
{
    return {Call::ticks, count};
}

void run(const Step& step)
{
    switch (step.call) {
    case Call::keyboard:
        keyDown(static_cast<unsigned char>(step.code), 0, 0);
        break;
    case Call::specialDown:
        specialKeyDown(step.code, 0, 0);
        break;
    case Call::specialUp:
        specialKeyUp(step.code, 0, 0);
        break;
    case Call::ticks:
        for (int n = 0; n < step.code; ++n)
            applyHeldKeys();
        break;
    }
}

struct KeyCase {
    const char* name;
    float lookX;  // faceX, faceY when the keys arrive
    float lookY;
    int upHeld;  // flags when the keys arrive
    int downHeld;
    std::vector<Step> steps;
    int keyUp;  // expected afterwards
    int keyDown;
    float z;
    float refX;
    float refY;
};

// The re-centre moves the reference point by the look offsets scaled back
// to camera pixels: 1.5 * 12 and -0.75 * 6.
constexpr float lookX = 1.5f;
constexpr float lookY = -0.75f;
constexpr float recentredX = 338.0f;
constexpr float recentredY = 335.5f;

const std::vector<KeyCase> keyCases = {
    {"e re-centres on the look offsets", lookX, lookY, 0, 0, {key('e')}, 0, 0, 35.0f, recentredX, recentredY},
    {"e with a straight view leaves the reference point", 0.0f, 0.0f, 0, 0, {key('e')}, 0, 0, 35.0f, 320.0f, 340.0f},
    {"E does nothing", lookX, lookY, 0, 0, {key('E')}, 0, 0, 35.0f, 320.0f, 340.0f},
    {"101 on the keyboard is e, never the up arrow",
     lookX,
     lookY,
     0,
     0,
     {key(101), ticks(1)},
     0,
     0,
     35.0f,
     recentredX,
     recentredY},
    {"103 on the keyboard is g, never the down arrow",
     lookX,
     lookY,
     0,
     0,
     {key(103), ticks(1)},
     0,
     0,
     35.0f,
     320.0f,
     340.0f},
    {"up arrow pressed holds up, never re-centres",
     lookX,
     lookY,
     0,
     0,
     {press(GLUT_KEY_UP)},
     1,
     0,
     35.0f,
     320.0f,
     340.0f},
    {"down arrow pressed holds down", lookX, lookY, 0, 0, {press(GLUT_KEY_DOWN)}, 0, 1, 35.0f, 320.0f, 340.0f},
    {"up arrow released", lookX, lookY, 1, 1, {release(GLUT_KEY_UP)}, 0, 1, 35.0f, 320.0f, 340.0f},
    {"down arrow released", lookX, lookY, 1, 1, {release(GLUT_KEY_DOWN)}, 1, 0, 35.0f, 320.0f, 340.0f},
    {"left and right arrows do nothing",
     lookX,
     lookY,
     1,
     0,
     {press(GLUT_KEY_LEFT), press(GLUT_KEY_RIGHT), release(GLUT_KEY_LEFT), release(GLUT_KEY_RIGHT), ticks(1)},
     1,
     0,
     34.0f,
     320.0f,
     340.0f},
    {"27 on the special callback is not Esc",
     lookX,
     lookY,
     0,
     0,
     {press(27), release(27)},
     0,
     0,
     35.0f,
     320.0f,
     340.0f},
    {"40 ticks of up from the start", 0.0f, 0.0f, 0, 0, {press(GLUT_KEY_UP), ticks(40)}, 1, 0, -5.0f, 320.0f, 340.0f},
    {"up held keeps falling without limit",
     0.0f,
     0.0f,
     0,
     0,
     {press(GLUT_KEY_UP), ticks(1000)},
     1,
     0,
     -965.0f,
     320.0f,
     340.0f},
    {"40 ticks of down from the start",
     0.0f,
     0.0f,
     0,
     0,
     {press(GLUT_KEY_DOWN), ticks(40)},
     0,
     1,
     75.0f,
     320.0f,
     340.0f},
    {"both arrows held leave the eye where it is",
     0.0f,
     0.0f,
     0,
     0,
     {press(GLUT_KEY_UP), press(GLUT_KEY_DOWN), ticks(25)},
     1,
     1,
     35.0f,
     320.0f,
     340.0f},
    {"press and release between two ticks",
     0.0f,
     0.0f,
     0,
     0,
     {ticks(1), press(GLUT_KEY_UP), release(GLUT_KEY_UP), ticks(1)},
     0,
     0,
     35.0f,
     320.0f,
     340.0f},
    {"keyboard repeat still moves one step per tick",
     0.0f,
     0.0f,
     0,
     0,
     {press(GLUT_KEY_UP), press(GLUT_KEY_UP), press(GLUT_KEY_UP), ticks(1), press(GLUT_KEY_UP), ticks(1)},
     1,
     0,
     33.0f,
     320.0f,
     340.0f},
    {"held, then released, stops moving",
     0.0f,
     0.0f,
     0,
     0,
     {press(GLUT_KEY_DOWN), ticks(3), release(GLUT_KEY_DOWN), ticks(3)},
     0,
     0,
     38.0f,
     320.0f,
     340.0f},
};

TEST(Keys, CallbacksAndHeldKeyStep)
{
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.name);
        resetViewerState();
        faceX = c.lookX;
        faceY = c.lookY;
        key_up = c.upHeld;
        key_down = c.downHeld;
        for (const Step& step : c.steps)
            run(step);
        EXPECT_EQ(key_up, c.keyUp);
        EXPECT_EQ(key_down, c.keyDown);
        EXPECT_EQ(myZ, c.z);
        EXPECT_EQ(myFaceX, c.refX);
        EXPECT_EQ(myFaceY, c.refY);
        // Keys never touch the smoothed viewpoint.
        EXPECT_EQ(faceX, c.lookX);
        EXPECT_EQ(faceY, c.lookY);
    }
}

TEST(Keys, RecentreIsSinglePrecision)
{
    // Product and sum in single precision; in double these would round to
    // 0x1.02999ap+7 and 0x1.389ebap+8.
    resetViewerState();
    faceX = 2.3f;
    faceY = -4.81f;
    myFaceX = 101.7f;
    myFaceY = 341.48f;
    keyDown('e', 0, 0);
    EXPECT_EQ(myFaceX, 0x1.029998p+7f);
    EXPECT_EQ(myFaceY, 0x1.389eb8p+8f);
}

// The face sits still at one camera pixel; each frame sees it relative
// to the reference point of the moment, as detection measures it.
void watchStillFace(float centreX, float centreY, int frames)
{
    CapturedOutput quiet(CapturedOutput::standardOutput);
    for (int n = 0; n < frames; ++n) {
        peekQue.push(FaceObservation{60.0f, centreX - myFaceX, centreY - myFaceY});
        consumeObservation();
    }
}

TEST(Keys, RecentreLetsTheViewStraighten)
{
    resetViewerState();
    const float centreX = 380.0f;
    const float centreY = 400.0f;
    watchStillFace(centreX, centreY, 80);
    // Off the reference point the view turns: 60 / 12 and 60 / 6.
    EXPECT_NEAR(faceX, 5.0f, 0.01f);
    EXPECT_NEAR(faceY, 10.0f, 0.01f);

    keyDown('e', 0, 0);
    watchStillFace(centreX, centreY, 80);
    // Copying the scene-unit offsets into the pixel reference point would
    // leave the face some 375 pixels off it and the view turned further.
    EXPECT_NEAR(faceX, 0.0f, 0.05f);
    EXPECT_NEAR(faceY, 0.0f, 0.05f);
}

TEST(EscDeathTest, EndsTheProcessWithStatusZero)
{
    struct State {
        const char* name;
        int held;
        int queued;
    };
    for (const State& s : {State{"start state", 0, 0}, State{"arrows held, observations queued", 1, 3}}) {
        SCOPED_TRACE(s.name);
        resetViewerState();
        key_up = s.held;
        key_down = s.held;
        for (int n = 0; n < s.queued; ++n)
            peekQue.push(FaceObservation{50.0f, 1.0f, 2.0f});
        EXPECT_EXIT(keyDown(27, 0, 0), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
