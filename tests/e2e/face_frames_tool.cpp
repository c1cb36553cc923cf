// Writes a replay recording with the test photograph's face, for demos
// and screenshots:
//   velmora-face-frames PHOTO DIR [X Y FRAMES]...
// Each X Y FRAMES is a stretch of frames with the face centred at (X, Y);
// X Y of -1 -1 is a stretch without a face. Without stretches: 400 frames
// with the face a little right of the reference point. Prints the pattern
// to give VELMORA_REPLAY.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "face_frames.h"

int main(int argc, char** argv)
{
    if (argc < 3 || (argc - 3) % 3 != 0) {
        std::fprintf(stderr, "usage: velmora-face-frames PHOTO DIR [X Y FRAMES]...\n");
        return 2;
    }
    std::vector<Stretch> stretches;
    for (int i = 3; i < argc; i += 3) {
        const int x = std::atoi(argv[i]);
        const int y = std::atoi(argv[i + 1]);
        const int frames = std::atoi(argv[i + 2]);
        stretches.push_back(Stretch{frames, x < 0 ? std::nullopt : std::optional<cv::Point>(cv::Point(x, y))});
    }
    if (stretches.empty())
        stretches.push_back(Stretch{400, cv::Point(380, 340)});
    try {
        const cv::Mat patch = facePatch(loadTestPhoto(argv[1]));
        std::printf("%s\n", writeReplay(argv[2], patch, stretches).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora-face-frames: %s\n", e.what());
        return 1;
    }
    return 0;
}
