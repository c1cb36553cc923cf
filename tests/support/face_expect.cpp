/*
 * Checks observations with GoogleTest expectations, loosely against a pasted face and exactly
 * against a computed circle.
 */
#include "support/face_expect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "viewer_state.h"

void expectOnFace(const FaceObservation& o, const PastedFace& face)
{
    // The reference point must still be the one the observation was measured from. For a side of
    // 100 the centre may be 10 pixels off and the radius 15 from 50.
    const double x = o.dx + myFaceX;
    const double y = o.dy + myFaceY;
    EXPECT_LE(std::hypot(x - face.centre.x, y - face.centre.y), onFaceCentreTolerance * face.side)
        << "centre (" << x << ", " << y << "), pasted at " << face.centre;
    EXPECT_NEAR(o.radius, face.side / 2, onFaceRadiusTolerance * face.side) << "face side " << face.side;
}

void expectObservationOf(const FaceObservation& o, const ExpectedCircle& circle, float refX, float refY)
{
    EXPECT_EQ(o.radius, static_cast<float>(circle.radius));
    EXPECT_EQ(o.dx, static_cast<float>(circle.centre.x) - refX);
    EXPECT_EQ(o.dy, static_cast<float>(circle.centre.y) - refY);
}
