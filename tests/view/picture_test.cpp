// What a frame leaves in the back buffer, from the program's own window:
// the dark far end of the corridor, the green panels, and where the far
// end moves when the viewer turns or walks.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "shell.h"
#include "support/gl_context.h"
#include "support/pixels.h"
#include "view/display.h"
#include "viewer_state.h"

namespace {

// Channels of a blue-green-red pixel.
constexpr int blue = 0;
constexpr int green = 1;
constexpr int red = 2;

cv::Mat drawAndRead()
{
    drawFrame();
    return readBackBuffer();
}

class Picture : public ProgramWindowTest {};

TEST_F(Picture, StartViewLooksDownTheCorridor)
{
    const cv::Mat image = drawAndRead();
    // The far end, dead centre.
    for (const auto& [x, y] : {std::pair{319, 239}, std::pair{320, 240}, std::pair{319, 240}, std::pair{320, 239}}) {
        SCOPED_TRACE("centre pixel " + std::to_string(x) + ", " + std::to_string(y));
        const cv::Vec3b c = image.at<cv::Vec3b>(y, x);
        EXPECT_TRUE(isBlack(c)) << "saw " << c;
    }
    // Lit green panels all round the edges of the frame.
    struct Edge {
        const char* name;
        int x, y;
    };
    // clang-format off
    const Edge edges[] = {
        {"left wall", 20, 240},  {"right wall", 620, 240},   {"ceiling", 320, 20},
        {"floor", 320, 460},     {"upper left", 60, 60},     {"lower right", 580, 420},
        {"upper right", 580, 60}, {"lower left", 60, 420},
    };
    // clang-format on
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.name);
        const cv::Vec3b c = image.at<cv::Vec3b>(e.y, e.x);
        EXPECT_GT(c[green], c[red] + 40) << "saw " << c;
        EXPECT_GT(c[green], c[blue] + 40) << "saw " << c;
    }
}

TEST_F(Picture, FarEndMovesAgainstTheLookOffset)
{
    // Looking towards (faceX, faceY, myZ - 35) turns the view by
    // atan(offset / 35); the corridor's axis then shows that far off the
    // centre, at 240 pixels per tan(16 degrees) in both directions.
    const double pixelsPerTan = 240.0 / std::tan(16.0 * std::acos(-1.0) / 180.0);
    const double centreX = 319.5;
    const double centreY = 239.5;
    struct Case {
        const char* name;
        float faceX, faceY;
        int upTicks;    // the eye walks in first
        double dx, dy;  // expected shift in image pixels, y down
    };
    const double shift = pixelsPerTan * 3.0 / 35.0;
    const Case cases[] = {
        {"straight", 0.0f, 0.0f, 0, 0.0, 0.0},
        {"looking right: far end to the left", 3.0f, 0.0f, 0, -shift, 0.0},
        {"looking left: far end to the right", -3.0f, 0.0f, 0, shift, 0.0},
        {"looking up: far end lower", 0.0f, 3.0f, 0, 0.0, shift},
        {"looking down: far end higher", 0.0f, -3.0f, 0, 0.0, -shift},
        {"looking right from deeper in: eye and centre walk together", 3.0f, 0.0f, 20, -shift, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetViewerState();
        faceX = c.faceX;
        faceY = c.faceY;
        specialKeyDown(GLUT_KEY_UP, 0, 0);
        for (int n = 0; n < c.upTicks; ++n)
            applyHeldKeys();
        specialKeyUp(GLUT_KEY_UP, 0, 0);
        const std::optional<cv::Point2d> farEnd = farEndCentre(drawAndRead());
        ASSERT_TRUE(farEnd.has_value()) << "no black far end";
        EXPECT_NEAR(farEnd->x, centreX + c.dx, 3.0);
        EXPECT_NEAR(farEnd->y, centreY + c.dy, 3.0);
    }
}

TEST_F(Picture, ArrowMovesTheEye)
{
    const cv::Mat before = drawAndRead();
    specialKeyDown(GLUT_KEY_UP, 0, 0);
    applyHeldKeys();
    const cv::Mat after = drawAndRead();
    ASSERT_EQ(myZ, 34.0f);

    int changed = 0;
    for (int y = 0; y < before.rows; ++y) {
        for (int x = 0; x < before.cols; ++x) {
            const cv::Vec3b a = before.at<cv::Vec3b>(y, x);
            const cv::Vec3b b = after.at<cv::Vec3b>(y, x);
            if (cv::norm(a, b, cv::NORM_INF) > 8)
                ++changed;
        }
    }
    // One step along the corridor shifts every tile in view.
    EXPECT_GT(changed, before.rows * before.cols / 10) << changed << " pixels changed";
    // Still looking straight down it.
    EXPECT_TRUE(isBlack(after.at<cv::Vec3b>(240, 320))) << "saw " << after.at<cv::Vec3b>(240, 320);
}

}  // namespace
