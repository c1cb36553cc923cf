/*
 * Builds numbered PNG frames from a face cut out of a photograph. loadTestPhoto checks that the
 * cut-out fits, facePatch takes it, and writeReplay pastes it into one frame per stretch and saves
 * that frame repeatedly.
 */
#include "face_frames.h"

#include <cstdio>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

namespace {
// Where the face lies in the test photograph, with a margin round it.
const cv::Rect photoFace(148, 38, 152, 152);
const cv::Scalar background(128, 128, 128);
}  // namespace

cv::Mat loadTestPhoto(const std::string& path)
{
    const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
    // imread reports failure by an empty picture, not an exception.
    if (photo.empty())
        throw std::runtime_error("no test photograph at " + path + " (the fixture \"photos\" fetches it)");
    if (photo.cols < photoFace.x + photoFace.width || photo.rows < photoFace.y + photoFace.height)
        throw std::runtime_error("the test photograph at " + path + " is not the expected one");
    return photo;
}

cv::Mat facePatch(const cv::Mat& photo)
{
    // A plain region would share the photograph's pixels; the clone stands alone.
    return photo(photoFace).clone();
}

std::string writeReplay(const std::string& dir, const cv::Mat& patch, const std::vector<Stretch>& stretches)
{
    int index = 0;
    for (const Stretch& stretch : stretches) {
        cv::Mat frame(replayHeight, replayWidth, CV_8UC3, background);
        if (stretch.face) {
            const cv::Rect place(stretch.face->x - patch.cols / 2, stretch.face->y - patch.rows / 2, patch.cols,
                                 patch.rows);
            // The overlap equals the place only if the patch lies wholly inside. A patch 152 wide
            // needs x from 76 to 564.
            if ((place & cv::Rect(0, 0, replayWidth, replayHeight)) != place)
                throw std::runtime_error("face placed outside the frame");
            patch.copyTo(frame(place));
        }
        // The index runs on across stretches: 3 frames then 2 give 000 to 002, then 003 and 004.
        for (int i = 0; i < stretch.frames; ++i, ++index) {
            char name[32];
            std::snprintf(name, sizeof name, "/%03d.png", index);
            if (!cv::imwrite(dir + name, frame))
                throw std::runtime_error("cannot write " + dir + name);
        }
    }
    return dir + "/%03d.png";
}
