// Face detection on the upright copy: the half-size recipe, the face
// followed, its circle and its observation.
#include "tracking/detect.h"

#include <tuple>

#include <opencv2/imgproc.hpp>

#include "tracking/result_window.h"
#include "view/FaceObservation.h"
#include "viewer_state.h"

// Detection runs on a grey, halved, equalised copy of the frame, and the chosen rectangle is
// scaled back to frame pixels for the circle and the observation. The copy is taken before the
// circle is drawn into the frame, so the drawing never reaches the detector. A frame without a
// face queues nothing but is still shown.
cv::Size halfSize(const cv::Size& frameSize)
{
    // Integer division: each side rounds down.
    return cv::Size(frameSize.width / detectScale, frameSize.height / detectScale);
}

FaceCircle faceCircle(const cv::Rect& f)
{
    const int x = cvRound((f.x + f.width * 0.5) * detectScale);
    const int y = cvRound((f.y + f.height * 0.5) * detectScale);
    const int sides = f.width + f.height;
    // A quarter of width plus height is the mean half-side: 41 x 40 gives 81 * 0.25 * 2 = 40.5,
    // rounded to the even 40.
    const float radius = static_cast<float>(cvRound(static_cast<double>(sides) * 0.25 * detectScale));
    return FaceCircle{cv::Point(x, y), radius};
}

FaceObservation observationOf(const FaceCircle& face, float refX, float refY)
{
    return FaceObservation{face.radius, static_cast<float>(face.centre.x) - refX,
                           static_cast<float>(face.centre.y) - refY};
}

const cv::Rect& chooseFace(const std::vector<cv::Rect>& faces)
{
    // The list must not be empty, and the reference returned points into it, so it is valid only
    // while the list is unchanged.
    const cv::Rect* best = &faces.front();
    for (const cv::Rect& f : faces) {
        // Larger area first; among equals the smaller y, then the smaller x.
        if (std::make_tuple(-f.area(), f.y, f.x) < std::make_tuple(-best->area(), best->y, best->x))
            best = &f;
    }
    return *best;
}

void detectAndDraw(cv::Mat& img, cv::CascadeClassifier& cascade)
{
    cv::Mat gray;
    cv::Mat smallImg(halfSize(img.size()), CV_8UC1);
    cv::cvtColor(img, gray, cv::COLOR_BGR2GRAY, 0);
    cv::resize(gray, smallImg, smallImg.size(), 0, 0, cv::INTER_LINEAR);
    cv::equalizeHist(smallImg, smallImg);

    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(smallImg, faces, detectScaleFactor, detectMinNeighbours, cv::CASCADE_SCALE_IMAGE,
                             cv::Size(detectMinSide, detectMinSide), cv::Size(0, 0));

    FaceCircle face{};
    if (!faces.empty()) {
        face = faceCircle(chooseFace(faces));
        drawFaceCircle(img, face);
        peekQue.push(observationOf(face, myFaceX, myFaceY));
    }

    // A null circle tells the window that this frame has no face.
    showInResultWindow(img, faces.empty() ? nullptr : &face);
}
