// The corridor window's life: its place, size and title, and the check
// that another client has not destroyed it.
#pragma once

#include <GL/freeglut.h>

constexpr int windowX = 100;
constexpr int windowY = 100;
constexpr int windowWidth = 640;
constexpr int windowHeight = 480;
constexpr unsigned int displayMode = GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH;
static_assert(displayMode == 18, "RGBA, double-buffered, with a depth buffer");
extern const char* const windowTitle;

// Starts watching the current GLX drawable as the corridor window: from
// here on, X errors about it no longer end the program. Called once, right
// after the window is created.
void watchCorridorWindow();
// From here on, a lost connection to the X server (the server killed or
// shut down) writes one line, Xlib's "X connection to NAME broken
// (explicit kill or server shutdown).", and ends the program with status
// 1 at once. Called by watchCorridorWindow, and again once Qt has put its
// own handler in place.
void watchXConnection();
// The first step of the tick and of each display: ends the program with
// status 0 when another client has destroyed the corridor window.
void endIfCorridorGone();
