// Start-up with a cascade the classifier cannot load: the corridor window
// carries on without tracking, with exactly one line on stderr, and the
// camera is never opened.
#include "e2e.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/damage.h"
#include "support/face_recording.h"
#include "support/photos.h"
#include "tracking/cascade_path.h"

namespace fs = std::filesystem;

namespace {

const fs::path fixtureRoot = VELMORA_CASCADE_FIXTURE;
const fs::path cascadeFile = fixtureRoot / cascadeSubPath;
const fs::path cascadeDir = cascadeFile.parent_path();

class Cascade : public DesktopTest {
protected:
    // A recording without a face: had the camera opened, its frames would
    // show in "result".
    std::string greyRecording()
    {
        return writeFaceSequence(nullptr, recording_.path(), stretchesOf({Stretch{200, std::nullopt}}));
    }

    TempDir recording_;
};

TEST_F(Cascade, UnloadableFileLeavesTheCorridorWithoutTracking)
{
    const std::string real = readWholeFile(VELMORA_REAL_CASCADE);
    ASSERT_GT(real.size(), 1000u);
    std::string randomBytes(4096, '\0');
    cv::RNG rng(20240601);
    for (char& c : randomBytes)
        c = static_cast<char>(rng.uniform(0, 256));

    struct Case {
        std::string name;
        std::function<void()> prepare;
    };
    // Held open for writing without a word while its row runs.
    int silentWriter = -1;
    const auto makeFifo = [] { ASSERT_EQ(mkfifo(cascadeFile.c_str(), 0600), 0); };
    std::vector<Case> cases = {
        {"no cascade tree at all", [] { fs::remove_all(fixtureRoot); }},
        {"cascade file missing", [] { fs::remove(cascadeFile); }},
        {"empty cascade file", [] { writeWholeFile(cascadeFile, ""); }},
        {"truncated cascade", [&] { writeWholeFile(cascadeFile, real.substr(0, real.size() / 2)); }},
        {"random bytes", [&] { writeWholeFile(cascadeFile, randomBytes); }},
        {"a folder in its place", [] { fs::create_directories(cascadeFile); }},
        {"a FIFO in its place", makeFifo},
        {"a FIFO whose writer sends nothing",
         [&] {
             makeFifo();
             silentWriter = open(cascadeFile.c_str(), O_RDWR | O_NONBLOCK);
             ASSERT_GE(silentWriter, 0);
         }},
    };
    // The ones that crashed or froze the program; the rest are checked in-process.
    for (const DamagedCascade& damaged : damagedCascades(real))
        if (damaged.brokeTheProgram)
            cases.push_back({damaged.name, [text = damaged.text] { writeWholeFile(cascadeFile, text); }});

    const std::string replay = greyRecording();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fixtureRoot);
        fs::create_directories(cascadeDir);
        c.prepare();

        const std::unique_ptr<Program> velmora =
            start(builtProgram("velmora-testroot"), {}, {{"VELMORA_REPLAY", replay}});
        const XWindowId window = corridorOf(*velmora);
        expectCorridorWithoutTracking(window);
        EXPECT_EQ(quitWithEsc(*velmora, window), noCascadeLine);
        expectOnlyReshapeLines(velmora->out());
        if (silentWriter >= 0) {
            close(silentWriter);
            silentWriter = -1;
        }
    }
}

// The same program with a good cascade in the fixture folder follows the
// face: the failures above come from the file alone. Debian's other
// frontal-face cascades are good ones too.
TEST_F(Cascade, GoodCascadesInTheSameFolderFollowTheFace)
{
    const fs::path debian = fs::path(VELMORA_REAL_CASCADE).parent_path();
    const fs::path good[] = {VELMORA_REAL_CASCADE, debian / "haarcascade_frontalface_default.xml",
                             debian / "haarcascade_frontalface_alt2.xml"};
    const cv::Point face(320, 300);
    const std::string replay = writeFaceSequence(&astronaut(), recording_.path(), stretchesOf({{200, face}}));
    for (const fs::path& cascade : good) {
        SCOPED_TRACE(cascade.filename().string());
        fs::remove_all(fixtureRoot);
        fs::create_directories(cascadeDir);
        fs::copy_file(cascade, cascadeFile);

        const std::unique_ptr<Program> velmora =
            start(builtProgram("velmora-testroot"), {}, {{"VELMORA_REPLAY", replay}});
        const XWindowId window = corridorOf(*velmora);
        const XWindowId result = resultWindow(recordingSize);
        // Throws unless the observations come.
        awaitObservations(*velmora, 5);
        const cv::Mat shown = x_->capture(result);
        const int near = countWhere(shown, cv::Rect(face.x - 120, face.y - 120, 240, 240), isPureBlue);
        EXPECT_GT(near, 300) << "no circle round the face";
        EXPECT_EQ(countWhere(shown, cv::Rect(0, 0, shown.cols, shown.rows), isPureBlue), near)
            << "blue away from the face";
        EXPECT_EQ(quitWithEsc(*velmora, window), "");
    }
}

}  // namespace
