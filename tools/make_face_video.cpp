// Makes a camera recording for the replay build: 640 x 480 at 20 frames a
// second, Motion-JPEG in an AVI file, the face of the test photograph on a
// plain grey background. By default the face drifts on a slow Lissajous
// path and breathes a little in size, always whole in the frame, so the
// cascade finds it in nearly every frame. With --keys the face follows
// key frames instead, moving linearly between them; a key with SIDE 0
// takes the face out of the picture until the next key.
//
// Usage: make_face_video PHOTO_DIR OUT SECONDS [--keys T:X,Y,SIDE;...] [--size WxH [--scenery]]
//   PHOTO_DIR holds astronaut.png (the "photos" test fixture fetches it).
//   OUT ending in .avi is the video; any other OUT is a folder that gets
//   the frames as an image sequence, 20 to the second of the keys, whose
//   pattern is printed (for VELMORA_REPLAY or the emulated webcam).
//   T in seconds, X and Y the face centre and SIDE its side, in pixels.
//   Before the first key and after the last the face keeps still.
//   --size WxH (image sequences only) scales each frame to cover W x H and
//   cuts the overhang off evenly, as a camera limited to that size frames
//   the same scene: the emulated webcam sends frames of its exact size.
//   --scenery (with --size) puts the face on the photograph's scenery, detail
//   everywhere as in a room, instead of plain grey, which detection passes
//   over almost for free.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/face_recording.h"
#include "support/photos.h"

namespace {

const int width = recordingSize.width;
const int height = recordingSize.height;
constexpr double fps = recordingFps;

struct Key {
    double t;
    cv::Point2d centre;
    double side;
};

// The default path: periods of 11 s across, 7 s up and down and 13 s in
// size never line up, so the face keeps finding new places.
Key drift(double t)
{
    constexpr double pi = 3.14159265358979323846;
    return Key{t,
               cv::Point2d(width / 2.0 + 120 * std::sin(2 * pi * t / 11), height / 2.0 + 60 * std::sin(2 * pi * t / 7)),
               150 + 20 * std::sin(2 * pi * t / 13)};
}

Key along(const std::vector<Key>& keys, double t)
{
    if (t <= keys.front().t)
        return keys.front();
    for (size_t i = 1; i < keys.size(); ++i) {
        const Key& a = keys[i - 1];
        const Key& b = keys[i];
        if (t <= b.t) {
            if (a.side <= 0 || b.side <= 0)
                return a;
            const double u = b.t > a.t ? (t - a.t) / (b.t - a.t) : 1;
            return Key{t, a.centre + u * (b.centre - a.centre), a.side + u * (b.side - a.side)};
        }
    }
    return keys.back();
}

bool parseKeys(const std::string& text, std::vector<Key>& keys)
{
    std::stringstream all(text);
    std::string one;
    while (std::getline(all, one, ';')) {
        Key k{};
        char colon = 0, comma1 = 0, comma2 = 0;
        std::stringstream in(one);
        if (!(in >> k.t >> colon >> k.centre.x >> comma1 >> k.centre.y >> comma2 >> k.side) || colon != ':' ||
            comma1 != ',' || comma2 != ',')
            return false;
        if (!keys.empty() && k.t < keys.back().t)
            return false;
        keys.push_back(k);
    }
    return !keys.empty();
}

// The frame scaled to cover `size`, the overhang cut off evenly.
cv::Mat covering(const cv::Mat& frame, cv::Size size)
{
    const double scale = std::max(double(size.width) / frame.cols, double(size.height) / frame.rows);
    cv::Mat scaled;
    cv::resize(frame, scaled,
               cv::Size(std::max<int>(size.width, static_cast<int>(std::lround(frame.cols * scale))),
                        std::max<int>(size.height, static_cast<int>(std::lround(frame.rows * scale)))),
               0, 0, cv::INTER_AREA);
    const cv::Rect cut((scaled.cols - size.width) / 2, (scaled.rows - size.height) / 2, size.width, size.height);
    return scaled(cut).clone();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Key> keys;
    cv::Size size;
    const bool scenery = argc > 4 && std::string(argv[argc - 1]) == "--scenery";
    const int options = scenery ? argc - 1 : argc;
    bool usage = options % 2 != 0 || options < 4;
    for (int i = 4; i + 1 < options && !usage; i += 2) {
        const std::string option = argv[i];
        if (option == "--keys")
            usage = !parseKeys(argv[i + 1], keys);
        else if (option == "--size")
            usage = std::sscanf(argv[i + 1], "%dx%d", &size.width, &size.height) != 2 || size.width <= 0 ||
                    size.height <= 0;
        else
            usage = true;
    }
    const bool keyed = !keys.empty();
    if (usage || (!size.empty() && std::filesystem::path(argv[2]).extension() == ".avi") || (scenery && size.empty())) {
        std::fprintf(stderr,
                     "usage: make_face_video PHOTO_DIR OUT SECONDS [--keys T:X,Y,SIDE;...] [--size WxH [--scenery]]\n");
        return 2;
    }
    const double seconds = std::atof(argv[3]);
    const int frames = static_cast<int>(std::lround(seconds * fps));
    if (frames <= 0) {
        std::fprintf(stderr, "make_face_video: SECONDS must be positive\n");
        return 2;
    }

    try {
        const FacePhoto photo(argv[1]);
        std::vector<FacePlace> places;
        for (int i = 0; i < frames; ++i) {
            const double t = i / fps;
            const Key at = keyed ? along(keys, t) : drift(t);
            places.push_back(FacePlace{at.centre, at.side});
        }
        const std::filesystem::path out(argv[2]);
        if (out.extension() == ".avi") {
            writeFaceVideo(&photo, out, places);
        } else if (size.empty()) {
            std::filesystem::create_directories(out);
            std::printf("%s\n", writeFaceSequence(&photo, out, places).c_str());
        } else {
            std::filesystem::create_directories(out);
            for (std::size_t i = 0; i < places.size(); ++i) {
                const std::string path = sequenceFrame(out, static_cast<int>(i));
                cv::Mat frame = recordingFrame(&photo, places[i]);
                if (scenery) {
                    frame = photo.sceneryFrame(recordingSize);
                    if (places[i].side > 0)
                        photo.paste(frame, places[i].centre, places[i].side);
                }
                if (!cv::imwrite(path, covering(frame, size)))
                    throw std::runtime_error("cannot write " + path);
            }
            std::printf("%s\n", sequencePattern(out).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_face_video: %s\n", e.what());
        return 1;
    }
    return 0;
}
