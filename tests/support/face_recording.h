// Recordings of the test photograph's face for the replay build: 640 x 480
// frames, each a plain frame with the face pasted where the recording
// wants it (photos.h), written as an image sequence or as a Motion-JPEG
// video at 20 frames a second.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "support/photos.h"

const cv::Size recordingSize(640, 480);
constexpr double recordingFps = 20;

// Where the face is in one frame; a side of 0 or less: no face.
struct FacePlace {
    cv::Point2d centre;
    double side;
};

// An image sequence in a folder as the replay build takes it: the pattern
// for VELMORA_REPLAY, and the file of frame `index` (dir/000.png, ...).
std::string sequencePattern(const std::string& dir);
std::string sequenceFrame(const std::string& dir, int index);

// One frame of a recording; `photo` may be null when no frame has a face.
cv::Mat recordingFrame(const FacePhoto* photo, const FacePlace& place);

// Writes dir/000.png, dir/001.png, ... and returns the sequence's pattern
// for VELMORA_REPLAY. Throws if a frame cannot be written.
std::string writeFaceSequence(const FacePhoto* photo, const std::string& dir, const std::vector<FacePlace>& frames);

// Writes an AVI file through FFmpeg and reads it all back as the replay
// build will; throws if it cannot be written or does not read back whole.
void writeFaceVideo(const FacePhoto* photo, const std::string& path, const std::vector<FacePlace>& frames);

// A run of identical frames: the face at its size in the photograph
// centred at `face`, whole in the frame, or no face.
struct Stretch {
    int frames;
    std::optional<cv::Point> face;
};
// The stretches one after the other, frame by frame. Throws if a face
// would not lie whole in the frame.
std::vector<FacePlace> stretchesOf(const std::vector<Stretch>& stretches);
