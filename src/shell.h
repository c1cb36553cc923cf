// The application shell: creating the corridor window, the 50 ms tick,
// the keys and the held-key step.
#pragma once

constexpr int tickMs = 50;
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
// The tick's last step: up first, then down.
void applyHeldKeys();
