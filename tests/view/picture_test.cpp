// What a frame leaves in the back buffer, from the program's own window:
// the dark far end of the corridor, the green panels, and where the far
// end moves when the viewer turns or walks.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/core.hpp>

#include "shell.h"
#include "viewer_state.h"
#include "support/gl_context.h"
#include "view/callbacks.h"

namespace {

cv::Mat drawAndRead()
{
    drawFrame();
    return readBackBuffer();
}

bool nearBlack(const Rgb& c)
{
    return c.r + c.g + c.b < 24;
}

struct Spot {
    double x = 0;
    double y = 0;
    int pixels = 0;
};

// Centroid of the near-black pixels in the middle half of the frame: the
// far end, beyond the lights' reach and the far plane.
Spot vanishingPoint(const cv::Mat& image)
{
    Spot spot;
    for (int y = image.rows / 4; y < image.rows * 3 / 4; ++y) {
        for (int x = image.cols / 4; x < image.cols * 3 / 4; ++x) {
            if (nearBlack(pixelAt(image, x, y))) {
                spot.x += x;
                spot.y += y;
                ++spot.pixels;
            }
        }
    }
    if (spot.pixels > 0) {
        spot.x /= spot.pixels;
        spot.y /= spot.pixels;
    }
    return spot;
}

class Picture : public ProgramWindowTest {};

TEST_F(Picture, StartViewLooksDownTheCorridor)
{
    const cv::Mat image = drawAndRead();
    // The far end, dead centre.
    for (const auto& [x, y] : {std::pair{319, 239}, std::pair{320, 240}, std::pair{319, 240}, std::pair{320, 239}}) {
        SCOPED_TRACE("centre pixel " + std::to_string(x) + ", " + std::to_string(y));
        EXPECT_TRUE(colourNear(pixelAt(image, x, y), Rgb{0, 0, 0}, 8));
    }
    // Lit green panels all round the edges of the frame.
    struct Edge {
        const char* name;
        int x, y;
    };
    const Edge edges[] = {
        {"left wall", 20, 240},  {"right wall", 620, 240},   {"ceiling", 320, 20},
        {"floor", 320, 460},     {"upper left", 60, 60},     {"lower right", 580, 420},
        {"upper right", 580, 60}, {"lower left", 60, 420},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.name);
        const Rgb c = pixelAt(image, e.x, e.y);
        EXPECT_GT(c.g, c.r + 40) << "saw " << c;
        EXPECT_GT(c.g, c.b + 40) << "saw " << c;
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
        int upTicks;  // the eye walks in first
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
        const Spot spot = vanishingPoint(drawAndRead());
        ASSERT_GT(spot.pixels, 100) << "no dark far end in the middle of the frame";
        EXPECT_NEAR(spot.x, centreX + c.dx, 3.0);
        EXPECT_NEAR(spot.y, centreY + c.dy, 3.0);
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
            const Rgb a = pixelAt(before, x, y);
            const Rgb b = pixelAt(after, x, y);
            if (std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8)
                ++changed;
        }
    }
    // One step along the corridor shifts every tile in view.
    EXPECT_GT(changed, before.rows * before.cols / 10) << changed << " pixels changed";
    // Still looking straight down it.
    EXPECT_TRUE(colourNear(pixelAt(after, 320, 240), Rgb{0, 0, 0}, 8));
}

}  // namespace
