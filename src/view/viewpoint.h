// The viewpoint filter: each observation moves the look offsets and the
// smoothed face size a tenth of the way towards what the camera saw.
#pragma once

#include "view/FaceObservation.h"

// Pixels of face offset per scene unit of look offset.
constexpr float faceXDivisor = 12.0f;
constexpr float faceYDivisor = 6.0f;
// Subtracted from the face radius before smoothing, pixels.
constexpr float radiusOffset = 30.0f;
constexpr double filterGain = 0.1;

struct Viewpoint {
    float faceX;
    float faceY;
    float faceRadius;
};

// One step of the filter. Target and difference are single precision,
// the tenth step and the sum double, the result single again.
float smoothTowards(float current, float target);

Viewpoint filterViewpoint(Viewpoint current, const FaceObservation& seen);
