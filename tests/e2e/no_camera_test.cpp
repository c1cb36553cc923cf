// The replay build with nothing to replay behaves as the program does on a
// machine without a webcam: one line on stderr, the corridor carries on.
#include "e2e.h"

#include <fstream>

namespace {

class NoCamera : public DesktopTest {};

TEST_F(NoCamera, NoRecordingToReplayReportsTheMissingCamera)
{
    TempDir dir;
    const std::string notARecording = dir.path() + "/notes.avi";
    std::ofstream(notARecording) << "not a recording\n";
    struct Case {
        const char* name;
        std::optional<std::string> replay;
    };
    const Case cases[] = {
        {"VELMORA_REPLAY unset", std::nullopt},
        {"VELMORA_REPLAY empty", std::string()},
        {"a file that does not exist", dir.path() + "/missing.avi"},
        {"an image sequence that does not exist", dir.path() + "/missing/%03d.png"},
        {"a file that is no recording", notARecording},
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
}

}  // namespace
