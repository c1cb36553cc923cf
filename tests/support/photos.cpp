/*
 * Builds test frames from one portrait whose face position is known in advance. The constructor
 * loads and checks the photograph, and paste scales a crop of it so that the face gets the
 * requested width, clips it to the frame and returns where the face ended up. frameWithFace does
 * this on a plain background, while sceneryFrame uses a part without a face.
 */
#include "support/photos.h"

#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

const cv::Rect astronautFace(177, 67, 95, 95);
// The face with 60 pixels of margin on every side: 60 + 95 + 60 = 215.
const cv::Rect astronautCrop(117, 7, 215, 215);
const cv::Scalar plainBackground(160, 160, 160);

namespace {
const cv::Size photoSize(512, 512);
// The shuttle model and the wall beside her: edges and shading, no face.
const cv::Rect sceneryPart(330, 0, 182, 300);
}  // namespace

FacePhoto::FacePhoto(const std::string& dataDir)
{
    const std::string path = dataDir + "/astronaut.png";
    photo_ = cv::imread(path, cv::IMREAD_COLOR);
    if (photo_.empty())
        throw std::runtime_error("test photograph " + path +
                                 " is missing or unreadable: the ctest fixture \"photos\" (test fetch_photos) "
                                 "fetches it; run the tests through ctest");
    // The rectangles above are pixel positions in a photograph of this size and would miss the
    // face in another.
    if (photo_.size() != photoSize)
        throw std::runtime_error("test photograph " + path + " is not the 512 x 512 astronaut portrait");
}

PastedFace FacePhoto::paste(cv::Mat& frame, cv::Point2d centre, double side) const
{
    const double scale = side / astronautFace.width;
    cv::Mat scaled;
    cv::resize(photo_(astronautCrop), scaled, cv::Size(), scale, scale, cv::INTER_LANCZOS4);

    // The face's centre inside the crop, scaled, lands on centre.
    const cv::Point2d faceInCrop(astronautFace.x + astronautFace.width / 2.0 - astronautCrop.x,
                                 astronautFace.y + astronautFace.height / 2.0 - astronautCrop.y);
    // For side 190 the scale is 2 and the face centre lies 107.5 * 2 = 215 into the crop, so
    // centre (320, 240) puts the corner at (105, 25).
    const cv::Rect target(cvRound(centre.x - faceInCrop.x * scale), cvRound(centre.y - faceInCrop.y * scale),
                          scaled.cols, scaled.rows);
    const cv::Rect visible = target & cv::Rect(0, 0, frame.cols, frame.rows);
    // Subtracting the corner turns frame coordinates into crop coordinates: a target starting at x
    // = -20 is copied from column 20. A crop wholly outside the frame copies nothing, yet its
    // position is still returned.
    if (!visible.empty())
        scaled(visible - target.tl()).copyTo(frame(visible));

    // Report where the face really went after the crop was placed on whole
    // pixels and resized to whole pixels.
    const double sx = static_cast<double>(scaled.cols) / astronautCrop.width;
    const double sy = static_cast<double>(scaled.rows) / astronautCrop.height;
    // For side 100 the crop becomes 226 pixels wide, not 226.3, so the reported side is about
    // 99.86.
    return PastedFace{cv::Point2d(target.x + faceInCrop.x * sx, target.y + faceInCrop.y * sy),
                      astronautFace.width * (sx + sy) / 2};
}

cv::Mat FacePhoto::frameWithFace(cv::Size size, cv::Point2d centre, double side) const
{
    cv::Mat frame = plainFrame(size);
    paste(frame, centre, side);
    return frame;
}

cv::Mat FacePhoto::sceneryFrame(cv::Size size) const
{
    cv::Mat frame;
    // Width and height scale independently, so the scenery is stretched to fill the size.
    cv::resize(photo_(sceneryPart), frame, size, 0, 0, cv::INTER_AREA);
    return frame;
}

cv::Mat plainFrame(cv::Size size, const cv::Scalar& colour)
{
    return cv::Mat(size, CV_8UC3, colour);
}
