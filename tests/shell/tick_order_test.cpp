// The tick's order, through GLUT's own timers: the next tick is armed
// before the tracking step runs, so the 50 ms count from the start of a
// tick and a slow tracking step does not stretch the period.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/videoio.hpp>

#include "shell.h"
#include "support/gl_context.h"
#include "tracking/tracking.h"

namespace {

std::vector<std::string> fired;

void marker(int)
{
    fired.emplace_back("a timer armed inside the tracking step");
}

// Waits for GLUT's clock to move on, so that timers armed before and after
// never share a due time.
void clockMovesOn()
{
    const int now = glutGet(GLUT_ELAPSED_TIME);
    while (glutGet(GLUT_ELAPSED_TIME) == now)
        std::this_thread::yield();
}

// The camera read is the tracking step's first act. The first read arms
// a timer of one tick's length, strictly later than anything armed
// before the step and strictly earlier than anything armed after it; the
// next read is the next tick's.
class OrderCamera : public cv::VideoCapture {
public:
    bool isOpened() const override { return true; }
    bool read(cv::OutputArray) override
    {
        if (++reads_ == 1) {
            clockMovesOn();
            glutTimerFunc(tickMs, marker, 0);
            clockMovesOn();
        } else if (reads_ == 2) {
            fired.emplace_back("the next tick");
        }
        return false;
    }

private:
    int reads_ = 0;
};

class TickOrder : public ProgramWindowTest {};

TEST_F(TickOrder, TheNextTickIsArmedBeforeTheTrackingStep)
{
    OrderCamera camera;
    capture = &camera;
    timer(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fired.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        glutMainLoopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    capture = nullptr;
    EXPECT_EQ(fired, (std::vector<std::string>{"the next tick", "a timer armed inside the tracking step"}));
}

}  // namespace
