// One step of the viewpoint filter.
#include "view/viewpoint.h"

// Eases each viewpoint value separately towards its own target and stores nothing, so the caller
// must feed each result back in.
float smoothTowards(float current, float target)
{
    const float difference = target - current;
    return static_cast<float>(static_cast<double>(current) + static_cast<double>(difference) * filterGain);
}

Viewpoint filterViewpoint(Viewpoint current, const FaceObservation& seen)
{
    // From faceX 0, a dx of 60 sets target 5 and yields 0.5, then 0.95 if repeated.
    return Viewpoint{
        smoothTowards(current.faceX, seen.dx / faceXDivisor),
        smoothTowards(current.faceY, seen.dy / faceYDivisor),
        smoothTowards(current.faceRadius, seen.radius - radiusOffset),
    };
}
