// The replay build's frame source: the recording named by VELMORA_REPLAY,
// in place of camera device 0. A recording is a video file, one still
// picture, or an image sequence given as a pattern with one number in it
// ('frames/%03d.png'). After the last frame every read comes back empty,
// as from a camera that stopped. Anything else (nothing there, a FIFO, a
// device, a folder, a file no decoder takes) is no camera.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>

#include "tracking/camera.h"
#include "tracking/frame_decode.h"
#include "util/input_file.h"
#include "util/quiet.h"

const bool replaysRecording = true;

namespace {

// No frame file of a recording is larger (a 4K PNG is about 25 MB).
constexpr std::size_t frameMaxBytes = std::size_t{64} << 20;

// A sequence pattern taken apart: text, the number, text. Only %d with an
// optional 0 flag and width is a number; %% is a percent sign.
struct SequencePattern {
    std::string before;
    std::string after;
    int width = 0;
    bool zeroPadded = false;

    std::string pathOf(int index) const
    {
        std::string number = std::to_string(index);
        if (static_cast<int>(number.size()) < width)
            number.insert(0, static_cast<std::size_t>(width) - number.size(), zeroPadded ? '0' : ' ');
        return before + number + after;
    }
};

std::optional<SequencePattern> sequencePattern(const std::string& path)
{
    SequencePattern pattern;
    bool numbered = false;
    for (std::size_t at = 0; at < path.size(); ++at) {
        std::string& text = numbered ? pattern.after : pattern.before;
        if (path[at] != '%') {
            text += path[at];
            continue;
        }
        if (at + 1 < path.size() && path[at + 1] == '%') {
            text += '%';
            ++at;
            continue;
        }
        if (numbered)
            return std::nullopt;
        std::size_t conversion = at + 1;
        pattern.zeroPadded = conversion < path.size() && path[conversion] == '0';
        for (; conversion < path.size() && path[conversion] >= '0' && path[conversion] <= '9'; ++conversion)
            pattern.width = pattern.width * 10 + (path[conversion] - '0');
        if (conversion >= path.size() || path[conversion] != 'd' || pattern.width > 9)
            return std::nullopt;
        numbered = true;
        at = conversion;
    }
    if (!numbered)
        return std::nullopt;
    return pattern;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// One frame file, decoded by the silent decoder for its format. Empty
// when the file is missing, no regular file, damaged, of more than
// `maxPixels`, or neither PNG nor JPEG.
cv::Mat decodeFrame(const std::string& path, long long maxPixels = frameMaxPixels)
{
    std::string bytes;
    if (readInputFile(path, frameMaxBytes, bytes) != InputFile::read)
        return cv::Mat();
    return decodeFrameFile(bytes, maxPixels);
}

// Frames read one file per tick: the numbered files of a sequence from its
// first index on, or a single still picture. A file that is there but
// does not decode costs its tick, and the next read takes the next index;
// the first missing index is the end of the sequence.
class FrameFiles : public cv::VideoCapture {
public:
    FrameFiles(std::optional<SequencePattern> sequence, std::string still, int first)
        : sequence_(std::move(sequence)), still_(std::move(still)), next_(first)
    {
    }

    bool isOpened() const override { return true; }

    bool read(cv::OutputArray image) override
    {
        image.release();
        if (ended_)
            return false;
        const std::string path = sequence_ ? sequence_->pathOf(next_++) : still_;
        ended_ = !sequence_ || !exists(path);
        if (ended_ && sequence_)
            return false;
        const cv::Mat frame = decodeFrame(path, maxPixels_);
        if (frame.empty())
            return false;
        if (!sized_) {
            maxPixels_ = std::min(frameMaxPixels, frameGrowthMax * static_cast<long long>(frame.total()));
            sized_ = true;
        }
        image.assign(frame);
        return true;
    }

private:
    std::optional<SequencePattern> sequence_;
    std::string still_;
    int next_;
    bool ended_ = false;
    // Set by the first frame decoded.
    long long maxPixels_ = frameMaxPixels;
    bool sized_ = false;
};

cv::VideoCapture* openRecording(const std::string& path)
{
    if (const std::optional<SequencePattern> sequence = sequencePattern(path)) {
        // Sequences are numbered from 0 or from 1.
        for (const int first : {0, 1})
            if (exists(sequence->pathOf(first)))
                return new FrameFiles(sequence, std::string(), first);
        return nullptr;
    }
    if (!isRegularFile(path))
        return nullptr;
    if (cv::haveImageReader(path))
        return decodeFrame(path).empty() ? nullptr : new FrameFiles(std::nullopt, path, 0);
    // Anything else goes to FFmpeg alone: the other video back ends probe
    // USB and plugins that they never release.
    auto* video = new cv::VideoCapture(path, cv::CAP_FFMPEG);
    if (video->isOpened())
        return video;
    delete video;
    return nullptr;
}

}  // namespace

cv::VideoCapture* openCamera()
{
    const char* path = std::getenv("VELMORA_REPLAY");
    if (path == nullptr || *path == '\0')
        return nullptr;
    quietLibraries();
    return openRecording(path);
}

// A recording is opened once, at start-up, and never goes.
const bool cameraComesAndGoes = false;

bool cameraNodePresent()
{
    return false;
}

bool cameraReadFailed()
{
    return false;
}
