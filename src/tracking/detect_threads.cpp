// The size of detection's pool, chosen from the frame's size.
#include "tracking/detect_threads.h"

#include <algorithm>

#include "tracking/tracking.h"

namespace {
// The frame on which detectionThreads keeps the tick's CPU no higher on
// many cores than on two.
constexpr long long basePixels = 640LL * 480;
}  // namespace

int detectionThreadsFor(const cv::Size& frameSize, int cores)
{
    const long long pixels = static_cast<long long>(frameSize.width) * frameSize.height;
    // To the nearest thread, halves up.
    const long long wanted = (detectionThreads * pixels + basePixels / 2) / basePixels;
    const long long threads = std::max<long long>(detectionThreads, wanted);
    return static_cast<int>(std::max<long long>(1, std::min<long long>(threads, cores)));
}

void detectOnThreadsFor(const cv::Size& frameSize)
{
    // Resizing the pool tears its workers down: only when the count changes.
    const int wanted = detectionThreadsFor(frameSize, cv::getNumberOfCPUs());
    if (cv::getNumThreads() != wanted)
        cv::setNumThreads(wanted);
}
