// The replay build with nothing to replay behaves as the program does on a
// machine without a webcam: one line on stderr, the corridor carries on.
#include "e2e.h"
#include "support/damage.h"
#include "support/face_recording.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the replay program once for each unusable VELMORA_REPLAY value and expects the same outcome
// every time. The bad inputs are made first in one temporary folder, then each run must show the
// corridor, quit on Esc and leave only known lines on its outputs.
class NoCamera : public DesktopTest {};

TEST_F(NoCamera, NoRecordingToReplayReportsTheMissingCamera)
{
    TempDir dir;
    const std::string notARecording = dir.path() + "/notes.avi";
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // program starts.
    std::ofstream(notARecording) << "not a recording\n";
    const std::string truncatedStill = dir.path() + "/cut.png";
    writeWholeFile(truncatedStill, truncatedPng(cv::Mat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128))));
    const std::string fifo = dir.path() + "/fifo.avi";
    const std::string silentFifo = dir.path() + "/silent.avi";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(silentFifo.c_str(), 0600), 0);
    // Held open for writing, without a word, while the program starts.
    const int silentWriter = open(silentFifo.c_str(), O_RDWR | O_NONBLOCK);
    // O_RDWR opens a FIFO on Linux with no reader present; O_WRONLY with O_NONBLOCK would fail
    // with ENXIO.
    ASSERT_GE(silentWriter, 0);
    struct Case {
        const char* name;
        // nullopt removes the variable, while an empty string sets it to nothing.
        std::optional<std::string> replay;
    };
    const Case cases[] = {
        {"VELMORA_REPLAY unset", std::nullopt},
        {"VELMORA_REPLAY empty", std::string()},
        {"a file that does not exist", dir.path() + "/missing.avi"},
        {"an image sequence that does not exist", sequencePattern(dir.path() + "/missing")},
        {"a file that is no recording", notARecording},
        {"a still picture cut short", truncatedStill},
        {"a FIFO", fifo},
        {"a FIFO whose writer sends nothing", silentFifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Program> velmora =
            start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", c.replay}});
        const XWindowId window = corridorOf(*velmora);
        expectCorridorWithoutTracking(window);
        EXPECT_EQ(quitWithEsc(*velmora, window), noCameraLine);
        expectOnlyReshapeLines(velmora->out());
    }
    // Closed only after the loop: without a writer, the silent FIFO would no longer test a reader
    // left waiting for data.
    close(silentWriter);
}

}  // namespace
