/*
 * Computes reference matrices in plain double arithmetic and reads the current ones back from GL
 * for comparison. Both sides use the same layout, element (row, col) at col * 4 + row, so
 * matrixNear can compare them index by index. The builders need no GL context, while the functions
 * that query GL do.
 */
#include "support/gl_matrix.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector divides by zero and gives non-finite parts.
Vec3 normalised(Vec3 v)
{
    const double n = std::sqrt(dot(v, v));
    return {v.x / n, v.y / n, v.z / n};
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

}  // namespace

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
    // acos(-1) is pi; a field of 90 degrees gives a half angle of pi / 4 and f = 1.
    const double halfAngle = fovyDegrees / 2.0 * std::acos(-1.0) / 180.0;
    const double f = 1.0 / std::tan(halfAngle);
    Matrix m{};
    m[0] = f / aspect;
    m[5] = f;
    // With zNear 1 and zFar 3 this is -2 and m[14] is -3: z = -1 lands on depth -1, and z = -3 on
    // 3 / 3 = 1.
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return m;
}

Matrix lookAt(Vec3 eye, Vec3 centre, Vec3 up)
{
    const Vec3 f = normalised({centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
    const Vec3 s = normalised(cross(f, up));
    // Already of unit length, since s and f are perpendicular unit vectors. An up parallel to f
    // would leave s undefined.
    const Vec3 u = cross(s, f);
    Matrix m{};
    const Vec3 rows[3] = {s, u, {-f.x, -f.y, -f.z}};
    for (int row = 0; row < 3; ++row) {
        m[0 * 4 + row] = rows[row].x;
        m[1 * 4 + row] = rows[row].y;
        m[2 * 4 + row] = rows[row].z;
        // Rotating the eye and negating it makes the eye the origin of view space.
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

// GL keeps its matrices in single precision.
::testing::AssertionResult matrixNear(const Matrix& seen, const Matrix& expected)
{
    for (int n = 0; n < 16; ++n) {
        // The tolerance is absolute up to magnitude 1 and relative above it: an expected 200
        // allows 0.002. NaN needs its own test because comparing it with > is false and would
        // pass.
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
