// One silent decoder per format, for the camera's Motion-JPEG frames and
// recorded frame files alike: JPEG through TurboJPEG, PNG through libpng.
// TurboJPEG keeps its complaints in its own state, libpng hands them to
// callbacks of ours, so neither writes to stderr; and a damaged frame (cut
// short, corrupt data, the library's first warning) is refused whole,
// whichever source it comes from.
#pragma once

#include <cstddef>
#include <string>

#include <opencv2/core.hpp>

// No frame is decoded larger than this, whatever its header says: 16
// megapixels, twice what a 4K camera gives. A header that promises more
// is refused before anything is decoded.
constexpr long long frameMaxPixels = 1LL << 24;
// Nor is a recording's frame of more than this many times the pixels of
// its first: a frame that promises that much more is no frame of it, and
// would hold up its tick for long.
constexpr long long frameGrowthMax = 4;

// Decodes a JPEG to 8-bit BGR. With `expected` given (a camera's frame),
// a header that gives another size is refused before anything is
// decoded, and so is a progressive frame. A file of more than 64 scans
// is refused. No frame of more than `maxPixels` is decoded. False, and `bgr` left as it was, for a frame that is
// refused.
bool decodeJpegFrame(const unsigned char* bytes, std::size_t size, cv::Size expected, cv::Mat& bgr,
                     long long maxPixels = frameMaxPixels);

// Decodes a PNG as the file holds it: 8 or 16 bits a channel; grey, BGR,
// or BGRA for one with transparency; its samples untouched by any gamma
// or colour profile it carries. Reading stops once every row is in. False,
// and `image` left as it was, for a frame that is refused, and for one of
// more than `maxPixels`.
bool decodePngFrame(const unsigned char* bytes, std::size_t size, cv::Mat& image, long long maxPixels = frameMaxPixels);

// A frame file's bytes decoded by the format its first bytes name. Empty
// for a damaged frame, one of more than `maxPixels` and any format but PNG
// and JPEG.
cv::Mat decodeFrameFile(const std::string& bytes, long long maxPixels = frameMaxPixels);
