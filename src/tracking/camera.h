// The one seam to the camera: open the frame source once, then read
// frames from it through the library's capture handle.
#pragma once

#include <opencv2/videoio.hpp>

// Opens the frame source. Returns an open capture, or null when there is
// none. The capture is never released: it lives until the process ends.
cv::VideoCapture* cvOpenCamera();
