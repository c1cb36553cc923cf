// The palette: thirteen named RGBA colours. The corridor's checkerboard
// uses GREEN and GREEN2; nothing draws with the others.
#pragma once

#include <GL/gl.h>

class GLColor {
public:
    static const GLfloat BLACK[4];
    static const GLfloat WHITE[4];
    static const GLfloat GRAY[4];
    static const GLfloat RED[4];
    static const GLfloat DARKRED[4];
    static const GLfloat GREEN[4];
    static const GLfloat GREEN2[4];
    static const GLfloat DARKGREEN[4];
    static const GLfloat BLUE[4];
    static const GLfloat SKYBLUE[4];
    static const GLfloat YERROW[4];
    static const GLfloat SKYYERROW[4];
    static const GLfloat PURPLE[4];
};
