// The shipped program's camera side in-process, on the emulated webcam
// loaded into the test (LD_PRELOAD), which watches two files the suite
// names: the camera is plugged in while one is there, and held by another
// program (open gives EBUSY) while the other is. The stream starts in
// cvInit, before the first tick; a camera unplugged is let go within a
// second's ticks, and taken up again within a second's ticks of coming
// back, "result" a tick later; and while none is open, no tick but one a
// second opens the device.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/highgui/highgui_c.h>

#include "support/in_process_tracking.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "tracking/tracking.h"

namespace {

const std::string switches = VELMORA_CAMERA_SWITCHES;
const std::string pluggedFile = switches + "/plugged";
const std::string heldFile = switches + "/held";
const std::string reportFile = switches + "/report";

void put(const std::string& path, bool there)
{
    if (there)
        std::ofstream(path) << "there\n";
    else
        unlink(path.c_str());
}

// The camera's report so far, a line an event, each split into its words.
std::vector<std::vector<std::string>> reportEvents()
{
    std::vector<std::vector<std::string>> events;
    std::ifstream in(reportFile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        events.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    return events;
}

int eventsNamed(const std::string& word)
{
    int count = 0;
    for (const std::vector<std::string>& e : reportEvents())
        count += !e.empty() && e[0] == word ? 1 : 0;
    return count;
}

bool resultOpen()
{
    return cvGetWindowHandle("result") != nullptr;
}

// Ticks (back to back) until `done` holds; the ticks it took, or -1 if it
// did not within `most`.
int ticksUntil(const std::function<bool()>& done, int most)
{
    for (int tick = 1; tick <= most; ++tick) {
        cvTimer();
        if (done())
            return tick;
    }
    return -1;
}

class Camera : public ::testing::Test {
protected:
    void SetUp() override
    {
        put(pluggedFile, true);
        put(heldFile, false);
        unlink(reportFile.c_str());
        static PrivateXServer server;
        useFreshRuntimeDir();
        CapturedOutput err(CapturedOutput::standardError);
        cvInit();
        ASSERT_EQ(err.take(), "");
        ASSERT_NE(capture, nullptr) << "the emulated webcam did not open";
        ASSERT_TRUE(resultOpen());
    }
};

TEST_F(Camera, ItsStreamStartsInStartUpBeforeTheFirstTick)
{
    EXPECT_EQ(eventsNamed("streamon"), 1);
}

TEST_F(Camera, UnpluggedIsLetGoAndPluggedBackTakenUpWithinASecondsTicks)
{
    put(pluggedFile, false);
    const int toLetGo = ticksUntil([] { return capture == nullptr; }, 5 * cameraLookTicks);
    EXPECT_GT(toLetGo, 0) << "the unplugged camera was never let go";
    EXPECT_LE(toLetGo, cameraLookTicks);
    EXPECT_FALSE(resultOpen());
    EXPECT_EQ(eventsNamed("close"), 1);

    put(pluggedFile, true);
    const int toTakeUp = ticksUntil([] { return capture != nullptr; }, 5 * cameraLookTicks);
    EXPECT_GT(toTakeUp, 0) << "the camera plugged back was never opened";
    EXPECT_LE(toTakeUp, cameraLookTicks);
    cvTimer();
    EXPECT_TRUE(resultOpen()) << "\"result\" is not open the tick after the camera";
    EXPECT_EQ(eventsNamed("streamon"), 2);
}

TEST_F(Camera, HeldByAnotherProgramIsOpenedOnceASecondUntilFreed)
{
    put(pluggedFile, false);
    ASSERT_GT(ticksUntil([] { return capture == nullptr; }, 5 * cameraLookTicks), 0);
    const int opensBefore = eventsNamed("open");
    put(heldFile, true);
    put(pluggedFile, true);
    CapturedOutput err(CapturedOutput::standardError);
    const int looks = 5;
    EXPECT_EQ(ticksUntil([] { return capture != nullptr; }, looks * cameraLookTicks), -1);
    EXPECT_EQ(eventsNamed("open") - opensBefore, looks) << "opens in " << looks << " seconds' ticks";
    EXPECT_FALSE(resultOpen());

    put(heldFile, false);
    const int toTakeUp = ticksUntil([] { return capture != nullptr; }, 5 * cameraLookTicks);
    EXPECT_GT(toTakeUp, 0) << "the freed camera was never opened";
    EXPECT_LE(toTakeUp, cameraLookTicks);
    cvTimer();
    EXPECT_TRUE(resultOpen()) << "\"result\" is not open the tick after the camera";
    EXPECT_EQ(err.take(), "");
}

}  // namespace
