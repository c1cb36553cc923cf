// Drawing the circle round the face.
#include "tracking/face_circle.h"

#include <opencv2/imgproc.hpp>

// Centre and radius are scaled, then rounded, but the line keeps its thickness: at 0.5, radius 41
// becomes 20.
void drawFaceCircle(cv::Mat& picture, const FaceCircle& face, double scale)
{
    const cv::Point centre(cvRound(face.centre.x * scale), cvRound(face.centre.y * scale));
    cv::circle(picture, centre, cvRound(face.radius * scale), cv::Scalar(255, 0, 0, 0), circleThickness, cv::LINE_8, 0);
}
