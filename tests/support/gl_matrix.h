// GL's matrices worked out apart, to hold the program's projection and
// look-at against, and read back from the current context: column-major
// 4 x 4 doubles, as GL stores them.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

using Matrix = std::array<double, 16>;

struct Vec3 {
    double x, y, z;
};

extern const Matrix identity;

Matrix multiply(const Matrix& a, const Matrix& b);
// As gluPerspective and gluLookAt build them.
Matrix perspective(double fovyDegrees, double aspect, double zNear, double zFar);
Matrix lookAt(Vec3 eye, Vec3 centre, Vec3 up);

// The current matrix `which` (GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX).
Matrix glMatrix(GLenum which);
// Element by element, within GL's single precision; on failure shows both.
::testing::AssertionResult matrixNear(const Matrix& seen, const Matrix& expected);
// The selected matrix stack and the viewport.
GLint matrixMode();
std::array<GLint, 4> viewport();
