// The circle round the viewer's face: where it lies in the frame, and how
// it is drawn, on the frame itself and again on a scaled-down picture.
#pragma once

#include <opencv2/core.hpp>

constexpr int circleThickness = 3;

struct FaceCircle {
    cv::Point centre;  // full-frame pixels
    float radius;      // full-frame pixels, a whole number
};

// Draws the circle, pure blue and circleThickness pixels wide, into a
// picture of the frame shown at `scale` times its size.
void drawFaceCircle(cv::Mat& picture, const FaceCircle& face, double scale = 1.0);
