// Where "result" goes for a picture on a screen, and how large it shows
// it, straight from the placement function.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "tracking/result_window.h"

namespace {

// Each row gives a frame, a screen and the place expected for them. The corridor covers (100, 100)
// to (740, 580). The window starts at x = 760 beside it, at y = 620 below it, or in the screen's
// corner when it goes above or to the left, and the spot that shows the frame largest is taken.
TEST(ResultWindowPlace, BesideOrBelowTheCorridorScaledToTheRoomNeverOverIt)
{
    struct Case {
        const char* name;
        cv::Size frame;
        cv::Size screen;
        cv::Point at;
        // The frame scaled to fit its room, never beyond its own size. On 1280 x 1024 the room
        // beside allows a scale of 488 / 640 = 0.7625 and the room below 372 / 480 = 0.775, so the
        // frame goes below at 496 x 372. Equal scales go beside.
        cv::Size shown;
        // The space left at the chosen spot, less 32 pixels each way: on 1600 x 1200, beside the
        // corridor, 1600 - 760 - 32 = 808 by 1200 - 100 - 32 = 1068.
        cv::Size room;
    };
    // clang-format off
    const Case cases[] = {
        {"fits beside with room to spare", {640, 480}, {1600, 1200}, {760, 100}, {640, 480}, {808, 1068}},
        {"fits beside exactly", {640, 480}, {1432, 612}, {760, 100}, {640, 480}, {640, 480}},
        {"a pixel too narrow beside, whole below", {640, 480}, {1431, 1200}, {100, 620}, {640, 480}, {1299, 548}},
        {"a 1280 x 1024 screen: larger below", {640, 480}, {1280, 1024}, {100, 620}, {496, 372}, {1148, 372}},
        {"a 1366 x 768 screen: scaled beside", {640, 480}, {1366, 768}, {760, 100}, {574, 430}, {574, 636}},
        {"1280 x 720 on 1366 x 768", {1280, 720}, {1366, 768}, {760, 100}, {574, 323}, {574, 636}},
        {"1920 x 1080 on 1600 x 1200", {1920, 1080}, {1600, 1200}, {100, 620}, {974, 548}, {1468, 548}},
        {"wider than the screen", {1920, 1080}, {1280, 1024}, {100, 620}, {661, 372}, {1148, 372}},
        {"the same scale both ways: beside", {160, 160}, {892, 752}, {760, 100}, {100, 100}, {100, 620}},
        {"hardly room beside: above, scaled down", {640, 480}, {800, 600}, {0, 0}, {91, 68}, {768, 68}},
        {"a 640 x 480 screen: above, scaled down", {640, 480}, {640, 480}, {0, 0}, {91, 68}, {608, 68}},
        {"1920 x 1080 on 800 x 600: above", {1920, 1080}, {800, 600}, {0, 0}, {121, 68}, {768, 68}},
        {"an upright frame on 640 x 480: left of the corridor", {480, 640}, {640, 480}, {0, 0}, {68, 91}, {68, 448}},
        {"a small frame is never scaled up", {2, 2}, {800, 600}, {760, 100}, {2, 2}, {8, 468}},
    };
    // clang-format on
    const cv::Rect corridor(100, 100, 640, 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultPlace place = resultWindowPlace(c.frame, c.screen);
        EXPECT_EQ(place.at, c.at);
        EXPECT_EQ(place.shown, c.shown);
        EXPECT_EQ(place.room, c.room);
        // Scaled or not, the frame keeps its aspect to within a pixel.
        EXPECT_NEAR(place.shown.height, static_cast<double>(place.shown.width) * c.frame.height / c.frame.width, 1.0);
        // Its frame's allowance included, never over the corridor.
        const cv::Rect framed(place.at, place.shown + cv::Size(resultFrameAllowance, resultFrameAllowance));
        // Touching edges do not count as overlap: 91 x 68 shown at (0, 0) ends at y = 68 + 32 =
        // 100, just where the corridor begins.
        EXPECT_TRUE((framed & corridor).empty()) << framed;
    }
}

// With several monitors the screen's size spans them all, so placing by it alone could lay the
// window across two. The monitor is chosen first, by how much of the corridor it holds, and its
// rectangle then bounds the placement. Beside the corridor on a 1280 x 800 monitor, 1280 - 760 -
// 32 = 488 pixels of width remain, although the whole screen is 3200 wide.
TEST(ResultWindowPlace, WithinTheMonitorThatHoldsTheCorridor)
{
    struct Case {
        const char* name;
        std::vector<cv::Rect> monitors;
        cv::Size screen;
        cv::Size frame;
        cv::Point at;
        cv::Size shown;
    };
    // clang-format off
    const Case cases[] = {
        {"no monitors: the whole screen", {}, {1600, 1200}, {640, 480}, {760, 100}, {640, 480}},
        {"1280 x 800 left of 1920 x 1080: beside, scaled to the left one",
         {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}},
         {3200, 1080},
         {640, 480},
         {760, 100},
         {488, 366}},
        {"the same, the right one named first",
         {{1280, 0, 1920, 1080}, {0, 0, 1280, 800}},
         {3200, 1080},
         {640, 480},
         {760, 100},
         {488, 366}},
        {"the corridor mostly on the upper of two: not down into the lower",
         {{0, 0, 1600, 560}, {0, 560, 1600, 1200}},
         {1600, 1760},
         {640, 480},
         {760, 100},
         {571, 428}},
        {"a lower monitor on the left: below, inside it",
         {{1024, 0, 1920, 1080}, {0, 312, 1024, 768}},
         {2944, 1080},
         {640, 480},
         {100, 620},
         {571, 428}},
        {"no monitor holds the corridor: the first",
         {{1700, 0, 800, 600}, {1700, 600, 800, 600}},
         {2500, 1200},
         {640, 480},
         {1700, 100},
         {624, 468}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of the list must not matter while some monitor holds the corridor; if none
        // does the first is taken, and an empty list gives the whole screen.
        const cv::Rect monitor = corridorMonitor(c.monitors, c.screen);
        const ResultPlace place = resultWindowPlace(c.frame, monitor);
        EXPECT_EQ(place.at, c.at);
        EXPECT_EQ(place.shown, c.shown);
        const cv::Rect framed(place.at, place.shown + cv::Size(resultFrameAllowance, resultFrameAllowance));
        // The intersection equals the framed window only when the window lies wholly inside the
        // monitor.
        EXPECT_EQ(framed & monitor, framed) << "across the edge of " << monitor;
    }
}

}  // namespace
