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
#include "view/FaceObservation.h"
#include "view/callbacks.h"

namespace {

// Column-major, as GL stores it.
using Matrix = std::array<double, 16>;

Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix m{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                m[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
    return m;
}

Matrix perspective(double fovyDegrees, double aspect, double zNear, double zFar)
{
    const double halfAngle = fovyDegrees / 2.0 * std::acos(-1.0) / 180.0;
    const double f = 1.0 / std::tan(halfAngle);
    Matrix m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return m;
}

struct Vec3 {
    double x, y, z;
};

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 normalised(Vec3 v)
{
    const double n = std::sqrt(dot(v, v));
    return {v.x / n, v.y / n, v.z / n};
}

Matrix lookAt(Vec3 eye, Vec3 centre, Vec3 up)
{
    const Vec3 f = normalised({centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
    const Vec3 s = normalised(cross(f, up));
    const Vec3 u = cross(s, f);
    Matrix m{};
    const Vec3 rows[3] = {s, u, {-f.x, -f.y, -f.z}};
    for (int row = 0; row < 3; ++row) {
        m[0 * 4 + row] = rows[row].x;
        m[1 * 4 + row] = rows[row].y;
        m[2 * 4 + row] = rows[row].z;
        m[3 * 4 + row] = -dot(rows[row], eye);
    }
    m[15] = 1.0;
    return m;
}

const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Matrix glMatrix(GLenum which)
{
    Matrix m;
    glGetDoublev(which, m.data());
    return m;
}

std::string show(const Matrix& m)
{
    std::string text;
    for (int row = 0; row < 4; ++row) {
        text += "\n  ";
        for (int col = 0; col < 4; ++col)
            text += std::to_string(m[col * 4 + row]) + " ";
    }
    return text;
}

// GL keeps its matrices in single precision.
::testing::AssertionResult matrixNear(const Matrix& seen, const Matrix& expected)
{
    for (int n = 0; n < 16; ++n) {
        if (!std::isfinite(seen[n]) || std::abs(seen[n] - expected[n]) > 1e-5 * std::max(1.0, std::abs(expected[n])))
            return ::testing::AssertionFailure() << "saw" << show(seen) << "\nexpected" << show(expected);
    }
    return ::testing::AssertionSuccess();
}

GLint matrixMode()
{
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    return mode;
}

std::array<GLint, 4> viewport()
{
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

class Frame : public ProgramWindowTest {};

TEST_F(Frame, OneRecordIsAppliedOnceAndPrintedOnce)
{
    peekQue.push(FaceObservation{80.0f, 120.0f, -60.0f});
    CapturedStdout out;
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
    const After frames[] = {
        {"first frame applies the newer, drops the older", "faceRadius = 5.9\n", 1.0f, -1.0f, 5.9f, 1},
        {"second frame applies the newer again", "faceRadius = 10.31\n", 1.9f, -1.9f, 0x1.49eb84p+3f, 0},
        {"third frame finds nothing", "", 1.9f, -1.9f, 0x1.49eb84p+3f, 0},
    };
    CapturedStdout out;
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

TEST_F(Frame, PrintsTheSmoothedRadiusInShortestForm)
{
    const FaceObservation small{20.0f, 0.0f, 0.0f};
    peekQue.push(small);
    CapturedStdout out;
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
    const Case cases[] = {
        {"start viewpoint", 0.0f, 0.0f, 35.0f, false, {0, 0, 0}},
        {"turned right and down, deeper", 1.5f, -0.75f, 20.0f, false, {1.5, -0.75, -15}},
        {"turned left and up, far inside", -2.0f, 3.0f, -100.0f, false, {-2, 3, -135}},
        {"behind the open end", 0.25f, 0.5f, 60.5f, false, {0.25, 0.5, 25.5}},
        {"uses the viewpoint just updated", 0.0f, 0.0f, 35.0f, true, {1, -1, 0}},
    };
    CapturedStdout quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetViewerState();
        faceX = c.faceX;
        faceY = c.faceY;
        myZ = c.myZ;
        if (c.queued)
            peekQue.push(FaceObservation{80.0f, 120.0f, -60.0f});
        drawFrame();
        const Matrix expected = multiply(perspective(32.0, 4.0 / 3.0, 1.0, 300.0),
                                         lookAt({0, 0, c.myZ}, c.centre, {0, 1, 0}));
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
    CapturedStdout out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        glMatrixMode(GL_MODELVIEW);
        reshape(c.w, c.h);
        EXPECT_EQ(out.take(), c.printed);
        EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, c.w, c.h}));
        // Left selected for whoever touches a matrix next.
        EXPECT_EQ(matrixMode(), GL_PROJECTION);
        const Matrix expected = multiply(perspective(32.0, static_cast<double>(c.w) / c.h, 1.0, 300.0),
                                         lookAt({0, 0, 35}, {0, 0, 0}, {0, 1, 0}));
        EXPECT_TRUE(matrixNear(glMatrix(GL_PROJECTION_MATRIX), expected));
    }
}

TEST_F(Frame, ReshapeToZeroHeightKeepsAUsableProjection)
{
    CapturedStdout out;
    reshape(640, 480);
    const Matrix before = glMatrix(GL_PROJECTION_MATRIX);
    out.take();

    reshape(640, 0);
    EXPECT_EQ(out.take(), "reshape w = 640h = 0\n");
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 640, 0}));
    EXPECT_TRUE(matrixNear(glMatrix(GL_PROJECTION_MATRIX), before));
}

TEST_F(Frame, ReshapeDoesNotSteerTheNextFrame)
{
    CapturedStdout quiet;
    reshape(800, 600);
    faceX = 0.5f;
    myZ = 30.0f;
    drawFrame();
    // The frame draws with 4/3 into the 800 x 600 viewport.
    EXPECT_EQ(viewport(), (std::array<GLint, 4>{0, 0, 800, 600}));
    const Matrix expected =
        multiply(perspective(32.0, 4.0 / 3.0, 1.0, 300.0), lookAt({0, 0, 30}, {0.5, 0, -5}, {0, 1, 0}));
    EXPECT_TRUE(matrixNear(glMatrix(GL_PROJECTION_MATRIX), expected));
}

}  // namespace
