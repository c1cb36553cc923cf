// Makes a camera recording for the replay build: 640 x 480 at 20 frames a
// second, Motion-JPEG in an AVI file, the face of the test photograph on a
// plain grey background. By default the face drifts on a slow Lissajous
// path and breathes a little in size, always whole in the frame, so the
// cascade finds it in nearly every frame. With --keys the face follows
// key frames instead, moving linearly between them; a key with SIDE 0
// takes the face out of the picture until the next key.
//
// Usage: make_face_video PHOTO_DIR OUT SECONDS [--keys T:X,Y,SIDE;...]
//   PHOTO_DIR holds astronaut.png (the "photos" test fixture fetches it).
//   OUT ending in .avi is the video; any other OUT is a folder that gets
//   the frames as an image sequence, 20 to the second of the keys, whose
//   pattern is printed (for VELMORA_REPLAY or the emulated webcam).
//   T in seconds, X and Y the face centre and SIDE its side, in pixels.
//   Before the first key and after the last the face keeps still.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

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

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Key> keys;
    const bool keyed = argc == 6 && std::string(argv[4]) == "--keys";
    if ((argc != 4 && !keyed) || (keyed && !parseKeys(argv[5], keys))) {
        std::fprintf(stderr, "usage: make_face_video PHOTO_DIR OUT SECONDS [--keys T:X,Y,SIDE;...]\n");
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
        } else {
            std::filesystem::create_directories(out);
            std::printf("%s\n", writeFaceSequence(&photo, out, places).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_face_video: %s\n", e.what());
        return 1;
    }
    return 0;
}
