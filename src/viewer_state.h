// The viewer state: the program-wide variables through which tracking,
// the keys and the view talk to each other, and their start values.
#pragma once

// Start values of the viewer state; no key is held at start.
constexpr float startFaceX = 0.0f;
constexpr float startFaceY = 0.0f;
constexpr float startFaceRadius = 1.0f;
constexpr float startMyFaceX = 320.0f;
constexpr float startMyFaceY = 340.0f;  // a little below the middle of a 640 x 480 frame
constexpr float startMyZ = 35.0f;

extern float faceX;       // look offset x, scene units
extern float faceY;       // look offset y, scene units
extern float faceRadius;  // smoothed face radius less 30, pixels
extern float myFaceX;     // reference point x, camera pixels
extern float myFaceY;     // reference point y, camera pixels
extern float myZ;         // eye depth along the corridor
extern int key_up;        // 1 while the up arrow is held
extern int key_down;      // 1 while the down arrow is held
