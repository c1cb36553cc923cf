// The replay build's frame source: the video file or image-sequence
// pattern named by VELMORA_REPLAY, in place of camera device 0. After
// the last frame every read comes back empty, as from a camera that
// stopped.
#include <cstdlib>
#include <cstring>

#include "tracking/camera.h"

cv::VideoCapture* cvOpenCamera()
{
    const char* path = std::getenv("VELMORA_REPLAY");
    if (path == nullptr || *path == '\0')
        return nullptr;
    // A sequence pattern goes to the library's own image reader, anything
    // else to FFmpeg alone: FFmpeg's image reader writes to stderr when no
    // frame of a sequence exists, and the other video back ends probe USB
    // and plugins that they never release.
    const bool sequence = std::strchr(path, '%') != nullptr;
    // FFmpeg's decoders write to stderr past the library's own logging,
    // for instance on a damaged frame of a recording.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    auto* replay = new cv::VideoCapture(path, sequence ? cv::CAP_IMAGES : cv::CAP_FFMPEG);
    if (replay->isOpened())
        return replay;
    delete replay;
    return nullptr;
}
