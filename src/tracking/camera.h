// The one seam to the camera: open the frame source once, then read
// frames from it through the library's capture handle.
#pragma once

#include <string>

#include <opencv2/videoio.hpp>

// The camera's device path: /dev/video0 unless --camera names another.
// The replay build ignores it.
extern std::string cameraDevice;

// True in the replay build, whose frames come from a recording: what
// --help tells of the frame source.
extern const bool replaysRecording;

// Opens the frame source. Returns an open capture, or null when there is
// none. The capture is never released: it lives until the process ends.
cv::VideoCapture* cvOpenCamera();
