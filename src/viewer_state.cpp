// The viewer state, at its start values before any code runs.
#include "viewer_state.h"

float faceX = startFaceX;
float faceY = startFaceY;
float faceRadius = startFaceRadius;
float myFaceX = startMyFaceX;
float myFaceY = startMyFaceY;
float myZ = startMyZ;
int key_up = 0;
int key_down = 0;
