// One silent decoder per format, for the camera's Motion-JPEG frames and
// recorded frame files alike: JPEG through TurboJPEG, PNG through libpng's
// simplified interface. Both libraries keep their complaints in their own
// state instead of writing them to stderr, and a damaged frame (cut
// short, corrupt data, the library's first warning) is refused whole,
// whichever source it comes from.
#pragma once

#include <cstddef>
#include <string>

#include <opencv2/core.hpp>

// No frame is decoded larger than this, whatever its header says: the
// limit OpenCV's own decoders keep to.
constexpr long long frameMaxPixels = 1LL << 30;

// Decodes a JPEG to 8-bit BGR. With `expected` given, a header that gives
// another size is refused before anything is decoded. False, and `bgr`
// left as it was, for a frame that is refused.
bool decodeJpegFrame(const unsigned char* bytes, std::size_t size, cv::Size expected, cv::Mat& bgr);

// Decodes a PNG as the file holds it: 8 or 16 bits a channel; grey, BGR,
// or BGRA for one with transparency. False, and `image` left as it was,
// for a frame that is refused.
bool decodePngFrame(const unsigned char* bytes, std::size_t size, cv::Mat& image);

// A frame file's bytes decoded by the format its first bytes name. Empty
// for a damaged frame and for any format but PNG and JPEG.
cv::Mat decodeFrameFile(const std::string& bytes);
