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
    // A sequence pattern goes to the library's own image reader: FFmpeg's
    // writes to stderr when no frame of the sequence exists.
    auto* replay = new cv::VideoCapture(path, std::strchr(path, '%') != nullptr ? cv::CAP_IMAGES : cv::CAP_ANY);
    if (replay->isOpened())
        return replay;
    delete replay;
    return nullptr;
}
