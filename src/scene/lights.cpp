// Light set-up, run once from glInit before any matrix has been touched.
#include "scene/lights.h"

const GLfloat lightSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat lightAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
const GLfloat hallAmbient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
const GLfloat hallSpecular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
const GLfloat hallShininess = 0.0f;

void initLights(GLfloat depth)
{
    // Corners of a 10-unit square at that depth, seen along -z:
    // lower left, upper left, upper right, lower right.
    const GLfloat light1Pos[4] = {-5.0f, -5.0f, depth, 1.0f};
    const GLfloat light2Pos[4] = {-5.0f, 5.0f, depth, 1.0f};
    const GLfloat light3Pos[4] = {5.0f, 5.0f, depth, 1.0f};
    const GLfloat light4Pos[4] = {5.0f, -5.0f, depth, 1.0f};
    const GLfloat lightCol[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    const GLenum lights[4] = {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT3};
    const GLfloat* positions[4] = {light1Pos, light2Pos, light3Pos, light4Pos};
    for (int n = 0; n < 4; ++n) {
        glLightfv(lights[n], GL_POSITION, positions[n]);
        glLightfv(lights[n], GL_DIFFUSE, lightCol);
        glLightfv(lights[n], GL_SPECULAR, lightSpecular);
        glLightfv(lights[n], GL_AMBIENT, lightAmbient);
    }
}
