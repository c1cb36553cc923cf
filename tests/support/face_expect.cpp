#include "support/face_expect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shell.h"

void expectOnFace(const FaceObservation& o, const PastedFace& face)
{
    const double x = o.dx + myFaceX;
    const double y = o.dy + myFaceY;
    EXPECT_LE(std::hypot(x - face.centre.x, y - face.centre.y), onFaceCentreTolerance * face.side)
        << "centre (" << x << ", " << y << "), pasted at " << face.centre;
    EXPECT_NEAR(o.radius, face.side / 2, onFaceRadiusTolerance * face.side) << "face side " << face.side;
}
