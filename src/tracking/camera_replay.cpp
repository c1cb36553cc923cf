// The replay build's frame source: the video file or image-sequence
// pattern named by VELMORA_REPLAY, in place of camera device 0. After
// the last frame every read comes back empty, as from a camera that
// stopped.
#include <cstdlib>

#include "tracking/camera.h"

cv::VideoCapture* cvOpenCamera()
{
    const char* path = std::getenv("VELMORA_REPLAY");
    if (path == nullptr || *path == '\0')
        return nullptr;
    auto* replay = new cv::VideoCapture(path, cv::CAP_ANY);
    if (replay->isOpened())
        return replay;
    delete replay;
    return nullptr;
}
