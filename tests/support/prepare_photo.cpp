// Re-encodes a photograph as a plain PNG, dropping its colour profile so
// that reading it prints no libpng warnings.
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: prepare_photo IN OUT\n");
        return 2;
    }
    const cv::Mat photo = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (photo.empty() || !cv::imwrite(argv[2], photo, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
        std::fprintf(stderr, "prepare_photo: cannot convert %s\n", argv[1]);
        return 1;
    }
    return 0;
}
