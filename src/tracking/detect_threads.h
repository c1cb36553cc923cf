// How many threads detection runs on: as many as the frame's size needs
// to keep the tick, never more than the cores.
#pragma once

#include <opencv2/core.hpp>

// Threads for detection on frames of `frameSize` with `cores` cores the
// process may run on: detectionThreads for a 640 x 480 frame or smaller,
// more in proportion to the pixels, never more than `cores`.
int detectionThreadsFor(const cv::Size& frameSize, int cores);

// Sizes the library's pool for frames of `frameSize` on the cores the
// process may run on, when it is not that size already.
void detectOnThreadsFor(const cv::Size& frameSize);
