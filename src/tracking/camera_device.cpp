// The shipped program's frame source: camera device 0 through V4L2.
#include "tracking/camera.h"

cv::VideoCapture* cvOpenCamera()
{
    auto* camera = new cv::VideoCapture(0, cv::CAP_V4L2);
    if (camera->isOpened())
        return camera;
    delete camera;
    return nullptr;
}
