// The one seam to the camera: open the frame source, read frames from it
// through the library's capture handle, and tell whether it comes and goes.
#pragma once

#include <string>

#include <opencv2/videoio.hpp>

// The camera's device path: /dev/video0 unless --camera names another.
// The replay build ignores it.
extern std::string cameraDevice;

// True in the replay build, whose frames come from a recording: what
// --help tells of the frame source.
extern const bool replaysRecording;

// Whether the frame source can come and go while the program runs: a
// camera is plugged in, freed by another program or unplugged; a recording
// is there from start-up or not at all.
extern const bool cameraComesAndGoes;

// Opens the frame source and starts its stream. Returns an open capture,
// or null when there is none, or its stream cannot start. The program
// deletes a camera that has gone.
cv::VideoCapture* openCamera();

// Whether a device node is at cameraDevice: a stat, no open.
bool cameraNodePresent();

// Whether the last read ended on an error of the device (ENODEV or EIO,
// as an unplugged camera answers every take) rather than finding no frame
// ready.
bool cameraReadFailed();
