// Recordings for the replay build: 640 x 480 frames on a plain grey
// background with the face of the test photograph pasted where a test
// wants it, written as an image sequence.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

constexpr int replayWidth = 640;
constexpr int replayHeight = 480;

// A run of identical frames: the face centred at `face`, or no face.
struct Stretch {
    int frames;
    std::optional<cv::Point> face;
};

// The test photograph, as the "photos" fixture fetched it; throws if it
// is not there.
cv::Mat loadTestPhoto(const std::string& path);

// The face of the test photograph with some hair and shoulders round it,
// square, the face at its centre.
cv::Mat facePatch(const cv::Mat& photo);

// Writes the stretches one after the other as dir/000.png, dir/001.png,
// ... and returns the sequence's pattern for VELMORA_REPLAY.
std::string writeReplay(const std::string& dir, const cv::Mat& patch, const std::vector<Stretch>& stretches);
