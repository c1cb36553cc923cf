// The four white point lights at the corridor's open end, and the
// corridor's front-face material levels.
#pragma once

#include <GL/gl.h>

// Light and material levels, each a single level v given as (v, v, v, 1).
extern const GLfloat lightSpecular[4];  // 1.0
extern const GLfloat lightAmbient[4];   // 0.2
extern const GLfloat hallAmbient[4];    // 0.1
extern const GLfloat hallSpecular[4];   // 0.1
extern const GLfloat hallShininess;     // 0

// Sets position, diffuse, specular and ambient of GL_LIGHT0..GL_LIGHT3,
// the four at depth z = DEPTH (the eye's start). Enables nothing. Must run while the model-view matrix is the identity,
// so that the positions are fixed in corridor coordinates.
void initLights(GLfloat depth);
