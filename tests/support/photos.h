// Frames built from a real photograph: the astronaut portrait that the
// "photos" fixture fetches. A crop round her face is pasted onto a plain
// background at a chosen place and size, so the test knows where the face
// is and how large it is.
#pragma once

#include <string>

#include <opencv2/core.hpp>

// Where the cascade finds the face in the 512 x 512 photograph (equalised
// grey, scale step 1.1, two neighbours, image scaling), found once.
extern const cv::Rect astronautFace;
// The part of the photograph that is pasted: the face with a margin of
// hair, neck and wall, so the detector sees a face in its setting.
extern const cv::Rect astronautCrop;
// Background of the frames: flat mid grey, no pure blue anywhere.
extern const cv::Scalar plainBackground;

// Where a pasted face lies in a frame, in frame pixels.
struct PastedFace {
    cv::Point2d centre;  // centre of the face rectangle
    double side;         // side of the face rectangle
};

class FacePhoto {
public:
    // Reads dataDir/astronaut.png; throws with a message naming the file
    // and the fixture when it is missing or not the expected picture.
    explicit FacePhoto(const std::string& dataDir);

    // Pastes the face crop so that the face is centred at centre with the
    // given side; whatever falls outside the frame is cut off.
    PastedFace paste(cv::Mat& frame, cv::Point2d centre, double side) const;
    // A plain frame with one face pasted into it.
    cv::Mat frameWithFace(cv::Size size, cv::Point2d centre, double side) const;
    // A picture with no face in it: the shuttle model beside her,
    // stretched over the frame.
    cv::Mat sceneryFrame(cv::Size size) const;

    const cv::Mat& photo() const { return photo_; }

private:
    cv::Mat photo_;
};

// A frame of one flat colour.
cv::Mat plainFrame(cv::Size size, const cv::Scalar& colour = plainBackground);

#ifdef VELMORA_TEST_DATA
// The photograph of this build's test data, read once per process.
inline const FacePhoto& astronaut()
{
    static const FacePhoto photo(VELMORA_TEST_DATA);
    return photo;
}
#endif
