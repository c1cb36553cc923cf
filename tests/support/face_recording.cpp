/*
 * Builds recordings from a list of face places, one for each frame, and writes them as numbered
 * PNGs or as a video. stretchesOf makes such a list from runs of identical frames, and both
 * writers draw their pictures through recordingFrame. Failures are thrown, so a test does not go
 * on with half a recording.
 */
#include "support/face_recording.h"

#include <cstdio>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

// Must number files as sequenceFrame does, since a reader finds them through this pattern.
std::string sequencePattern(const std::string& dir)
{
    return dir + "/%03d.png";
}

std::string sequenceFrame(const std::string& dir, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "/%03d.png", index);
    return dir + name;
}

cv::Mat recordingFrame(const FacePhoto* photo, const FacePlace& place)
{
    if (place.side <= 0)
        return plainFrame(recordingSize);
    // The photograph is needed only once a face is asked for, so recordings of plain frames can
    // pass null.
    if (photo == nullptr)
        throw std::runtime_error("a face in a recording without the photograph");
    return photo->frameWithFace(recordingSize, place.centre, place.side);
}

std::string writeFaceSequence(const FacePhoto* photo, const std::string& dir, const std::vector<FacePlace>& frames)
{
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string path = sequenceFrame(dir, static_cast<int>(i));
        if (!cv::imwrite(path, recordingFrame(photo, frames[i])))
            throw std::runtime_error("cannot write " + path);
    }
    return sequencePattern(dir);
}

void writeFaceVideo(const FacePhoto* photo, const std::string& path, const std::vector<FacePlace>& frames)
{
    // FFmpeg's encoder: OpenCV's own Motion-JPEG writer now and then
    // leaves a frame cut short, which the replay's decoder reports on
    // stderr.
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), recordingFps,
                           recordingSize);
    if (!writer.isOpened())
        throw std::runtime_error("cannot write " + path);
    for (const FacePlace& place : frames)
        writer.write(recordingFrame(photo, place));
    // Finishes the file; it has to come before the reading back below.
    writer.release();

    // A damaged recording shows up here, not as a fault of the program.
    cv::VideoCapture check(path, cv::CAP_FFMPEG);
    cv::Mat back;
    std::size_t good = 0;
    // Counting stops at the first frame that fails to decode or has another size, so damage in the
    // middle also makes the count fall short.
    while (check.read(back) && back.size() == recordingSize)
        ++good;
    if (good != frames.size())
        throw std::runtime_error(path + " reads back " + std::to_string(good) + " of " + std::to_string(frames.size()) +
                                 " frames");
}

std::vector<FacePlace> stretchesOf(const std::vector<Stretch>& stretches)
{
    const double side = astronautFace.width;
    // The pasted crop round the face, with the face's centre at (0, 0).
    const cv::Point2d faceCentre(astronautFace.x + side / 2, astronautFace.y + astronautFace.height / 2.0);
    // With its corner relative to the face's centre, the crop needs only the wanted centre added
    // to land in the frame.
    const cv::Rect2d crop(astronautCrop.x - faceCentre.x, astronautCrop.y - faceCentre.y, astronautCrop.width,
                          astronautCrop.height);
    const cv::Rect2d inside(0, 0, recordingSize.width, recordingSize.height);
    std::vector<FacePlace> frames;
    for (const Stretch& stretch : stretches) {
        FacePlace place{cv::Point2d(), 0};
        if (stretch.face) {
            const cv::Point2d c(*stretch.face);
            const cv::Rect2d placed(crop.tl() + c, crop.size());
            // The intersection equals the placed crop only if no part sticks out. The whole crop
            // has to fit, not just the face.
            if ((placed & inside) != placed)
                throw std::runtime_error("face placed outside the frame");
            place = FacePlace{c, side};
        }
        // Stretches of 20 and 10 frames give 30 entries; a stretch without a face repeats the
        // place with side 0.
        frames.insert(frames.end(), static_cast<std::size_t>(stretch.frames), place);
    }
    return frames;
}
