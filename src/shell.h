// The application shell: the window, the 50 ms tick, the keys and the
// viewer state through which tracking and the view talk to each other.
#pragma once

constexpr int tickMs = 50;
constexpr int windowX = 100;
constexpr int windowY = 100;
constexpr int windowWidth = 640;
constexpr int windowHeight = 480;
constexpr unsigned int displayMode = 18;  // GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH
extern const char* const windowTitle;

// Start values of the viewer state; no key is held at start.
constexpr float startFaceX = 0.0f;
constexpr float startFaceY = 0.0f;
constexpr float startFaceRadius = 1.0f;
constexpr float startMyFaceX = 320.0f;
constexpr float startMyFaceY = 340.0f;  // a little below the middle of a 640 x 480 frame
constexpr float startMyZ = 35.0f;

// Viewer state.
extern float faceX;       // look offset x, scene units
extern float faceY;       // look offset y, scene units
extern float faceRadius;  // smoothed face radius less 30, pixels
extern float myFaceX;     // reference point x, camera pixels
extern float myFaceY;     // reference point y, camera pixels
extern float myZ;         // eye depth along the corridor
extern int key_up;        // 1 while the up arrow is held
extern int key_down;      // 1 while the down arrow is held

// Eye movement per tick while an arrow is held, scene units.
constexpr float eyeStep = 1.0f;

void glInit();
void timer(int value);
void keyDown(unsigned char key, int x, int y);
void specialKeyDown(int key, int x, int y);
void specialKeyUp(int key, int x, int y);

// Moves the reference point to where the smoothed face is, so that the
// view settles back to looking straight down the corridor.
void recentre();
// The first step of the tick and of each display: ends the program with
// status 0 when another client has destroyed the corridor window.
void endIfCorridorGone();
// The tick's last step: up first, then down.
void applyHeldKeys();
