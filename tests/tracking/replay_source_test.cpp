// The replay build's frame source: a damaged recording plays what can be
// decoded and stays as silent on stderr as a camera would; anything that
// is no recording is no camera, at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "support/damage.h"
#include "support/face_recording.h"
#include "support/in_process_tracking.h"
#include "support/temp_dir.h"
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
    const TempDir dir("velmora-replay");
    const std::string recording = dir.path() + "/damaged.avi";
    ASSERT_EQ(writeDamagedRecording(recording), "");
    setenv("VELMORA_REPLAY", recording.c_str(), 1);

    CapturedOutput stderrText(CapturedOutput::standardError);
    cv::VideoCapture* replay = openCamera();
    ASSERT_NE(replay, nullptr);
    int frames = 0;
    cv::Mat frame;
    for (int i = 0; i < 40; ++i)
        frames += replay->read(frame) && !frame.empty() ? 1 : 0;
    delete replay;

    EXPECT_GT(frames, 0);
    EXPECT_EQ(stderrText.take(), "");
}

// A folder of frame files for one test, removed with it.
class FrameFolder : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("VELMORA_REPLAY"); }
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    // A frame that says which one it is: every pixel holds its number.
    static cv::Mat numbered(int index) { return cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(index * 4)); }
    std::string framePath(int index) const { return sequenceFrame(dir_.path(), index); }
    std::string sequence() const { return sequencePattern(dir_.path()); }
    // What each read of the source hands out: the frame's number, or
    // nothing for a failed read.
    static std::vector<std::optional<int>> play(cv::VideoCapture& source, int reads)
    {
        std::vector<std::optional<int>> seen;
        cv::Mat frame;
        for (int i = 0; i < reads; ++i) {
            const bool got = source.read(frame);
            if (got != !frame.empty())
                ADD_FAILURE() << "read " << i << " says " << got << " with a frame of " << frame.size();
            seen.push_back(got ? std::optional<int>(frame.at<cv::Vec3b>(0, 0)[0] / 4) : std::nullopt);
        }
        return seen;
    }
    std::unique_ptr<cv::VideoCapture> openReplay(const std::string& replay)
    {
        setenv("VELMORA_REPLAY", replay.c_str(), 1);
        return std::unique_ptr<cv::VideoCapture>(openCamera());
    }

    TempDir dir_;
};

// Frames 0 to 15, with damaged files among them: each damaged one costs
// its own read, the next read plays the next frame, and after the last
// the source stays stopped. Not a word on stderr.
TEST_F(FrameFolder, DamagedFramesOfASequenceCostTheirOwnTickOnly)
{
    struct Damage {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // clang-format off
    const Damage damages[] = {
        {"a truncated PNG", [](const std::string& p) { writeWholeFile(p, truncatedPng(numbered(1))); }},
        {"a 0-byte file", [](const std::string& p) { writeWholeFile(p, ""); }},
        {"random bytes", [](const std::string& p) { writeWholeFile(p, std::string(500, '\x5a')); }},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"unreadable", [](const std::string& p) {
             writeWholeFile(p, "x");
             chmod(p.c_str(), 0);
         }},
    };
    // clang-format on
    const int frames = 16;
    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE(cv::imwrite(framePath(i), numbered(i)));
    // Frames 3, 5, ... 13: one damage each, a good frame between them.
    std::vector<std::optional<int>> expected;
    for (int i = 0; i < frames; ++i)
        expected.push_back(i);
    int at = 3;
    for (const Damage& damage : damages) {
        std::filesystem::remove(framePath(at));
        damage.make(framePath(at));
        expected.at(static_cast<std::size_t>(at)) = std::nullopt;
        at += 2;
    }
    // A damaged JPEG is refused as a damaged frame from the camera is.
    writeWholeFile(framePath(2), damagedJpeg(numbered(2)));
    expected.at(2) = std::nullopt;
    for (int i = 0; i < 3; ++i)
        expected.push_back(std::nullopt);

    CapturedOutput stderrText(CapturedOutput::standardError);
    const std::unique_ptr<cv::VideoCapture> source = openReplay(sequence());
    ASSERT_NE(source, nullptr);
    std::vector<std::optional<int>> seen = play(*source, frames + 3);
    EXPECT_EQ(stderrText.take(), "");

    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        EXPECT_EQ(seen[i], expected[i]);
    }
}

// A sequence may start at 1; a still picture is one frame, then the
// source stops.
TEST_F(FrameFolder, SequencesFromOneAndStillPicturesPlayThenStop)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(cv::imwrite(framePath(i), numbered(i)));
    ASSERT_TRUE(cv::imwrite(path("still.png"), numbered(7)));
    const std::unique_ptr<cv::VideoCapture> fromOne = openReplay(sequence());
    ASSERT_NE(fromOne, nullptr);
    EXPECT_EQ(play(*fromOne, 5), (std::vector<std::optional<int>>{1, 2, 3, std::nullopt, std::nullopt}));
    const std::unique_ptr<cv::VideoCapture> still = openReplay(path("still.png"));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(play(*still, 3), (std::vector<std::optional<int>>{7, std::nullopt, std::nullopt}));
}

// A frame far larger than the recording's first is refused before it is
// decoded and costs its own read; one of up to four times the first's
// pixels, or smaller, plays. The first frame sets the limit even when it
// is not the sequence's first file.
TEST_F(FrameFolder, FramesFarLargerThanTheFirstCostTheirOwnRead)
{
    const cv::Size first(64, 48);
    const struct {
        cv::Size size;
        bool plays;
    } frames[] = {
        {{0, 0}, false},  // no picture: the first frame is the next
        {first, true},
        {{first.width * 4, first.height * 4}, false},
        {{first.width * 2, first.height * 2}, true},
        {{first.width * 2 + 1, first.height * 2}, false},
        {{first.width / 2, first.height / 2}, true},
        {first, true},
    };
    std::vector<std::optional<int>> expected;
    for (int i = 0; i < static_cast<int>(std::size(frames)); ++i) {
        if (frames[i].size.empty())
            writeWholeFile(framePath(i), "");
        else
            ASSERT_TRUE(cv::imwrite(framePath(i), cv::Mat(frames[i].size, CV_8UC3, cv::Scalar::all(i * 4))));
        expected.push_back(frames[i].plays ? std::optional<int>(i) : std::nullopt);
    }
    const std::unique_ptr<cv::VideoCapture> source = openReplay(sequence());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(play(*source, static_cast<int>(std::size(frames))), expected);
}

// What is no recording opens no camera, silently and at once: a FIFO
// never holds the program up, with or without a writer.
TEST_F(FrameFolder, WhatIsNoRecordingIsNoCamera)
{
    ASSERT_EQ(mkfifo(path("fifo.avi").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(path("silent.avi").c_str(), 0600), 0);
    const int silentWriter = open(path("silent.avi").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(silentWriter, 0);
    ASSERT_EQ(mkfifo(framePath(0).c_str(), 0600), 0);
    writeWholeFile(path("truncated.png"), truncatedPng(numbered(1)));
    writeWholeFile(path("empty.png"), "");
    std::filesystem::create_directory(path("folder.avi"));
    const struct {
        const char* name;
        std::string replay;
    } cases[] = {
        {"a FIFO", path("fifo.avi")},
        {"a FIFO whose writer sends nothing", path("silent.avi")},
        {"a device", "/dev/zero"},
        {"a folder", path("folder.avi")},
        {"a truncated still picture", path("truncated.png")},
        {"an empty still picture", path("empty.png")},
        {"a sequence that is not there", path("missing-%03d.png")},
        {"a pattern of no sequence", path("%s%n.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedOutput stderrText(CapturedOutput::standardError);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(openReplay(c.replay), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        EXPECT_EQ(stderrText.take(), "");
    }
    // The sequence whose frame 0 is a FIFO opens, and that frame costs a
    // read without holding it up.
    const std::unique_ptr<cv::VideoCapture> fifoFrame = openReplay(sequence());
    ASSERT_NE(fifoFrame, nullptr);
    EXPECT_EQ(play(*fifoFrame, 2), (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
    close(silentWriter);
}

}  // namespace
