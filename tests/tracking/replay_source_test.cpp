// The replay build's frame source: a damaged recording plays what can be
// decoded and stays as silent on stderr as a camera would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "support/tracking.h"
#include "tracking/camera.h"

namespace {

std::string writeDamagedRecording(const std::string& path)
{
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 20, cv::Size(320, 240));
    if (!writer.isOpened())
        return "cannot write " + path;
    cv::Mat frame(240, 320, CV_8UC3);
    cv::theRNG().state = 20261222;
    for (int i = 0; i < 20; ++i) {
        cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
        writer.write(frame);
    }
    writer.release();

    // Scribble over the middle of the file: the frames there no longer
    // decode cleanly, as after a torn copy.
    std::mt19937 random(20261222);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    for (std::streamoff at = size / 3; at < 2 * size / 3; at += 997) {
        file.seekp(at);
        const char junk[8] = {char(random()), char(random()), 0, char(0xff), char(random()), 0, char(0xd9), 1};
        file.write(junk, sizeof junk);
    }
    return "";
}

TEST(ReplaySource, DamagedRecordingPlaysSilently)
{
    char dir[] = "/tmp/velmora-replay-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string recording = std::string(dir) + "/damaged.avi";
    ASSERT_EQ(writeDamagedRecording(recording), "");
    setenv("VELMORA_REPLAY", recording.c_str(), 1);

    StderrCapture stderrText;
    cv::VideoCapture* replay = cvOpenCamera();
    ASSERT_NE(replay, nullptr);
    int frames = 0;
    cv::Mat frame;
    for (int i = 0; i < 40; ++i)
        frames += replay->read(frame) && !frame.empty() ? 1 : 0;
    delete replay;

    EXPECT_GT(frames, 0);
    EXPECT_EQ(stderrText.text(), "");
    std::remove(recording.c_str());
    rmdir(dir);
}

}  // namespace
