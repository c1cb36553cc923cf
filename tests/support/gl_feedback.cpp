/*
 * Captures what draw sends to GL as plain floats and turns them back into polygons. Feedback mode
 * returns window coordinates, so the matrices and viewport in force during the drawing are kept
 * for unprojecting each vertex. Parsing begins only after the GL state has been restored.
 */
#include "support/gl_feedback.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include "corridor_window.h"

Fed feedback(const Box& box, bool colour, const std::function<void()>& draw)
{
    std::vector<GLfloat> buffer(1 << 21);
    // GL_TRANSFORM_BIT saves the selected matrix mode but not the matrices, hence the separate
    // pushes below.
    glPushAttrib(GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
    glViewport(0, 0, windowWidth, windowHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(box.left, box.right, box.bottom, box.top, box.nearZ, box.farZ);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);

    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), colour ? GL_3D_COLOR : GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const int used = glRenderMode(GL_RENDER);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();

    Fed fed;
    EXPECT_GE(used, 0) << "feedback buffer overflowed";
    // A vertex is x, y, z, plus r, g, b, a with colour, so a coloured triangle takes 2 + 3 * 7 =
    // 23 floats.
    const int stride = colour ? 7 : 3;
    for (int n = 0; n < used;) {
        // The length of another token's record is not worked out here, so reading stops at the
        // first one.
        if (buffer[n] != GL_POLYGON_TOKEN) {
            ++fed.otherTokens;
            break;
        }
        const int count = static_cast<int>(buffer[n + 1]);
        n += 2;
        FedPolygon polygon;
        for (int v = 0; v < count; ++v, n += stride) {
            FedVertex vertex{};
            gluUnProject(buffer[n], buffer[n + 1], buffer[n + 2], model, projection, viewport, &vertex.x, &vertex.y,
                         &vertex.z);
            if (colour)
                vertex.c = {buffer[n + 3], buffer[n + 4], buffer[n + 5], buffer[n + 6]};
            polygon.push_back(vertex);
        }
        fed.polygons.push_back(polygon);
    }
    return fed;
}
