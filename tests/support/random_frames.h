// Random camera frames for the seeded sweep of the tick: any size down to
// nothing, every channel count and every depth the library hands out,
// noise, calm patterns, NaN and infinity, strided views into larger
// buffers, failed reads, and the test photograph's face pasted at random
// places and sizes. Input K of a seed is the same whatever else is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "support/photos.h"

// A face this large, whole and on a calm background is one any viewer
// would call obvious.
constexpr double clearFaceMinSide = 120;

// What the camera hands out on one read, and what the frame holds.
struct RandomShot {
    bool delivered = true;
    cv::Mat frame;
    std::string what;
    bool hasFace = false;
    bool clearFace = false;       // large, whole, 8-bit colour, calm background
    bool clearConverted = false;  // the same in another layout the tick converts
    PastedFace face{};
};

// Input `input` of the sweep of `seed`.
RandomShot randomShot(std::uint64_t seed, int input, const FacePhoto& photo);

// A frame as a recording file holds it, perhaps damaged.
struct EncodedFrame {
    std::string bytes;
    std::string what;
    bool intact = false;
};

// Input `input`'s frame as a file: PNG or JPEG, whichever can hold it,
// and damaged four times in five (cut short, bytes flipped, a run zeroed,
// junk after a cut). Nothing for a frame neither can hold, and for about
// half the inputs (the sweep's time goes to the encoders).
std::optional<EncodedFrame> randomEncoding(std::uint64_t seed, int input, const cv::Mat& frame);
