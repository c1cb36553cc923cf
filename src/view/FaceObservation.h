// One face sighting as tracking hands it to the view, and the queue that
// carries the sightings from the tick to the next frame.
#pragma once

#include <queue>

struct FaceObservation {
    float radius;  // face radius, full-frame pixels (a whole number)
    float dx;      // face centre x minus the reference point myFaceX, pixels
    float dy;      // face centre y minus myFaceY, pixels; rows grow downward
};

// Unbounded; the tick pushes at most one record, each frame reads the
// newest and drops the oldest.
extern std::queue<FaceObservation> peekQue;
