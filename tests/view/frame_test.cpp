// The display and reshape callbacks in the program's own window: what a
// frame takes from the queue, what it prints and where it puts the camera.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "shell.h"
#include "support/gl_context.h"
#include "support/gl_matrix.h"
#include "view/FaceObservation.h"
#include "view/display.h"
#include "view/viewpoint.h"
#include "viewer_state.h"

namespace {

// Runs the callbacks on the program's real globals and reads back the printed text and the GL
// state. A frame takes observations from peekQue and smooths them into faceX, faceY and
// faceRadius, which together with myZ place the camera in the projection matrix. Because that
// state is global, loops whose cases need a fresh viewpoint call resetViewerState() first. Output
// is captured before the first callback, and each take() also empties the capture.
class Frame : public ProgramWindowTest {};

TEST_F(Frame, OneRecordIsAppliedOnceAndPrintedOnce)
{
    // Each value moves a tenth of the way to its target: the radius to 1 + (80 - 30 - 1) / 10 =
    // 5.9, x to 120 / 12 / 10 = 1 and y to -60 / 6 / 10 = -1.
    peekQue.push(FaceObservation{80.0f, 120.0f, -60.0f});
    CapturedOutput out(CapturedOutput::standardOutput);
    display();
    EXPECT_EQ(out.take(), "faceRadius = 5.9\n");
    EXPECT_EQ(faceX, 1.0f);
    EXPECT_EQ(faceY, -1.0f);
    EXPECT_EQ(faceRadius, 5.9f);
    EXPECT_TRUE(peekQue.empty());

    // The next frame finds nothing: no step, no line.
    display();
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(faceX, 1.0f);
    EXPECT_EQ(faceY, -1.0f);
    EXPECT_EQ(faceRadius, 5.9f);
}

TEST_F(Frame, BacklogDrainsOneRecordPerFrameApplyingTheNewest)
{
    const FaceObservation older{40.0f, -240.0f, 60.0f};
    const FaceObservation newer{80.0f, 120.0f, -60.0f};
    peekQue.push(older);
    peekQue.push(newer);
    struct After {
        const char* name;
        const char* printed;
        float faceX, faceY, faceRadius;
        size_t queued;
    };
    // A frame applies the back of the queue but pops the front, so two records take two frames.
    // Applying the older would give a radius of 1 + (40 - 30 - 1) / 10 = 1.9. The second step
    // gives 5.9 + (50 - 5.9) / 10 = 10.31, pinned here to the exact float.
    const After frames[] = {
        {"first frame applies the newer, drops the older", "faceRadius = 5.9\n", 1.0f, -1.0f, 5.9f, 1},
        {"second frame applies the newer again", "faceRadius = 10.31\n", 1.9f, -1.9f, 0x1.49eb84p+3f, 0},
        {"third frame finds nothing", "", 1.9f, -1.9f, 0x1.49eb84p+3f, 0},
    };
    CapturedOutput out(CapturedOutput::standardOutput);
    for (const After& a : frames) {
        SCOPED_TRACE(a.name);
        drawFrame();
        EXPECT_EQ(out.take(), a.printed);
        EXPECT_EQ(faceX, a.faceX);
        EXPECT_EQ(faceY, a.faceY);
        EXPECT_EQ(faceRadius, a.faceRadius);
        ASSERT_EQ(peekQue.size(), a.queued);
        if (a.queued == 1) {
            EXPECT_EQ(peekQue.front().radius, newer.radius);
            EXPECT_EQ(peekQue.front().dx, newer.dx);
            EXPECT_EQ(peekQue.front().dy, newer.dy);
        }
    }
}

// Ticks go on while the corridor is minimised or covered, and no picture
// is drawn. Whatever was missed, the first picture back shows what a
// corridor drawn after every tick shows, and later ones replay nothing.
TEST_F(Frame, FirstPictureAfterMissedTicksShowsWhatEveryPictureWouldHave)
{
    struct Case {
        const char* name;
        const char* steps;  // t: a tick that sees a face, d: a picture
    };
    const Case cases[] = {
        {"a picture after every tick", "tdtdtdtdtd"},
        {"hidden for all five ticks", "tttttd"},
        {"hidden after two pictures", "tdtdtttd"},
        {"one picture missed", "tdttdtdtd"},
        {"a redraw between ticks, then hidden", "tddttttdd"},
    };
    CapturedOutput out(CapturedOutput::standardOutput);
    std::string drawnAlways;
    Viewpoint always{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetViewerState();
        std::string printed;
        // Numbers the faces so that their values differ: the fifth is 120, -80, 40. A later face
        // weighs more in the filter, a tenth against 0.09 for the one before, so a lost, repeated
        // or reordered face changes the result.
        int seen = 0;
        for (const char* step = c.steps; *step != '\0'; ++step) {
            if (*step == 't') {
                // The tick runs before its face is queued, so in "tt" the second timer call finds
                // the first face still waiting.
                timer(0);
                // As tracking queues a face, a different one each tick.
                peekQue.push(FaceObservation{80.0f + 10.0f * seen, 120.0f - 50.0f * seen, -60.0f + 25.0f * seen});
                ++seen;
            } else {
                display();
                printed += out.take();
            }
        }
        ASSERT_EQ(seen, 5);
        EXPECT_TRUE(peekQue.empty()) << peekQue.size() << " observations left to play back";
        // The last step is a picture: one more finds nothing left to apply.
        display();
        EXPECT_EQ(out.take(), "");
        const Viewpoint now{faceX, faceY, faceRadius};
        // The first case supplies the reference, so it has to stay first. Comparing pointers is
        // enough to spot it, since c refers to the array's own element.
        if (c.steps == cases[0].steps) {
            drawnAlways = printed;
            always = now;
            continue;
        }
        EXPECT_EQ(printed, drawnAlways);
        EXPECT_EQ(now.faceX, always.faceX);
        EXPECT_EQ(now.faceY, always.faceY);
        EXPECT_EQ(now.faceRadius, always.faceRadius);
    }
}

TEST_F(Frame, PrintsTheSmoothedRadiusInShortestForm)
{
    // The target is 20 - 30 = -10, so the radius goes to 1 - 1.1 = -0.1, then to -0.1 - 0.99 =
    // -1.09. Nothing clamps it at zero.
    const FaceObservation small{20.0f, 0.0f, 0.0f};
    peekQue.push(small);
    CapturedOutput out(CapturedOutput::standardOutput);
    drawFrame();
    EXPECT_EQ(out.take(), "faceRadius = -0.1\n");
    EXPECT_EQ(faceRadius, -0.1f);
    peekQue.push(small);
    drawFrame();
    EXPECT_EQ(out.take(), "faceRadius = -1.09\n");
    EXPECT_FLOAT_EQ(faceRadius, -1.09f);
}

TEST_F(Frame, CameraLivesInTheProjectionMatrix)
{
    struct Case {
        const char* name;
        float faceX, faceY, myZ;
        bool queued;  // the worked-example observation waits in the queue
        Vec3 centre;  // where the eye should look
    };
    // The eye stands at (0, 0, myZ) and looks at (faceX, faceY, myZ - 35), so a myZ of 20 puts the
    // centre at -15. The queued row starts from zero and expects (1, -1, 0): the record must be
    // applied before the same frame sets its camera.
    const Case cases[] = {
        {"start viewpoint", 0.0f, 0.0f, 35.0f, false, {0, 0, 0}},
        {"turned right and down, deeper", 1.5f, -0.75f, 20.0f, false, {1.5, -0.75, -15}},
        {"turned left and up, far inside", -2.0f, 3.0f, -100.0f, false, {-2, 3, -135}},
        {"behind the open end", 0.25f, 0.5f, 60.5f, false, {0.25, 0.5, 25.5}},
        {"uses the viewpoint just updated", 0.0f, 0.0f, 35.0f, true, {1, -1, 0}},
    };
    CapturedOutput quiet(CapturedOutput::standardOutput);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetViewerState();
        faceX = c.faceX;
        faceY = c.faceY;
        myZ = c.myZ;
        if (c.queued)
            peekQue.push(FaceObservation{80.0f, 120.0f, -60.0f});
        drawFrame();
        const Matrix expected =
            multiply(perspective(32.0, 4.0 / 3.0, 1.0, 300.0), lookAt({0, 0, c.myZ}, c.centre, {0, 1, 0}));
        EXPECT_TRUE(matrixNear(glMatrix(GL_PROJECTION_MATRIX), expected));
        EXPECT_TRUE(matrixNear(glMatrix(GL_MODELVIEW_MATRIX), identity));
        EXPECT_EQ(matrixMode(), GL_MODELVIEW);
    }
}

TEST_F(Frame, ReshapeReportsTheSizeAndSetsViewportAndProjection)
{
    struct Case {
        int w, h;
        const char* printed;
    };
    const Case cases[] = {
        {800, 600, "reshape w = 800h = 600\n"},
        {640, 480, "reshape w = 640h = 480\n"},
        {300, 1000, "reshape w = 300h = 1000\n"},
    };
    CapturedOutput out(CapturedOutput::standardOutput);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        // Selected beforehand, so that finding GL_PROJECTION afterwards shows that reshape chose
        // it.
        glMatrixMode(GL_MODELVIEW);
        reshape(c.w, c.h);
        EXPECT_EQ(out.take(), c.printed);
        EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, c.w, c.h}));
        // Left selected for whoever touches a matrix next.
        EXPECT_EQ(matrixMode(), GL_PROJECTION);
        // Here the aspect follows the window, 0.3 for 300 x 1000, unlike the fixed 4/3 of a drawn
        // frame.
        const Matrix expected = multiply(perspective(32.0, static_cast<double>(c.w) / c.h, 1.0, 300.0),
                                         lookAt({0, 0, 35}, {0, 0, 0}, {0, 1, 0}));
        EXPECT_TRUE(matrixNear(glMatrix(GL_PROJECTION_MATRIX), expected));
    }
}

TEST_F(Frame, ReshapeToZeroHeightKeepsAUsableProjection)
{
    CapturedOutput out(CapturedOutput::standardOutput);
    reshape(640, 480);
    const Matrix before = glMatrix(GL_PROJECTION_MATRIX);
    out.take();

    // The viewport takes the height of 0, but the projection stays as 640 x 480 left it, since 640
    // / 0 gives no usable aspect ratio.
    reshape(640, 0);
    EXPECT_EQ(out.take(), "reshape w = 640h = 0\n");
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 640, 0}));
    EXPECT_TRUE(matrixNear(glMatrix(GL_PROJECTION_MATRIX), before));
}

TEST_F(Frame, ReshapeDoesNotSteerTheNextFrame)
{
    CapturedOutput quiet(CapturedOutput::standardOutput);
    reshape(800, 600);
    faceX = 0.5f;
    myZ = 30.0f;
    drawFrame();
    // The frame draws with 4/3 into the 800 x 600 viewport.
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 800, 600}));
    // The frame has to replace the projection that reshape left, not multiply onto it, and take
    // its depth from myZ: the centre lies at 30 - 35 = -5.
    const Matrix expected =
        multiply(perspective(32.0, 4.0 / 3.0, 1.0, 300.0), lookAt({0, 0, 30}, {0.5, 0, -5}, {0, 1, 0}));
    EXPECT_TRUE(matrixNear(glMatrix(GL_PROJECTION_MATRIX), expected));
}

}  // namespace
