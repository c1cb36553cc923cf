// Palette values. Alpha is 0 throughout: blending is never on, so it
// has no visible effect.
#include "scene/GLColor.h"

// Defines the palette as arrays of red, green, blue and alpha, the layout glMaterialfv reads when
// LongHall::displayFloor passes it GREEN or GREEN2 as a tile's diffuse colour.
const GLfloat GLColor::BLACK[4] = {0.1f, 0.1f, 0.1f, 0.0f};
const GLfloat GLColor::WHITE[4] = {0.8f, 0.8f, 0.8f, 0.0f};
const GLfloat GLColor::GRAY[4] = {0.4f, 0.4f, 0.4f, 0.0f};
const GLfloat GLColor::RED[4] = {0.5f, 0.0f, 0.0f, 0.0f};
const GLfloat GLColor::DARKRED[4] = {0.2f, 0.0f, 0.0f, 0.0f};
const GLfloat GLColor::GREEN[4] = {0.0f, 0.5f, 0.0f, 0.0f};
const GLfloat GLColor::GREEN2[4] = {0.01f, 0.4f, 0.01f, 0.0f};
const GLfloat GLColor::DARKGREEN[4] = {0.0f, 0.2f, 0.0f, 0.0f};
const GLfloat GLColor::BLUE[4] = {0.0f, 0.0f, 0.5f, 0.0f};
// Levels out of 256: 124 becomes about 0.48 and 243 about 0.95.
const GLfloat GLColor::SKYBLUE[4] = {124.0f / 256, 243.0f / 256, 243.0f / 256, 0.0f};
const GLfloat GLColor::YERROW[4] = {0.5f, 0.5f, 0.0f, 0.0f};
const GLfloat GLColor::SKYYERROW[4] = {0.8f, 0.8f, 0.0f, 0.0f};
const GLfloat GLColor::PURPLE[4] = {146.0f / 256, 36.0f / 256, 1.0f, 0.0f};
