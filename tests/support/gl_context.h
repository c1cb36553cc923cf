// The program's own OpenGL window for in-process tests: a private X
// server, glutInit and the real glInit, once per test process, so the
// tests see the window, callbacks, lights and enables the program runs
// with. Plus what the tests need to look at a frame and at the callbacks'
// output.
#pragma once

#include <gtest/gtest.h>

#include <iosfwd>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "view/FaceObservation.h"

// Starts the X server and opens the window on first use; later calls do
// nothing. The window is closed and the server stopped at process exit.
void openProgramWindow();

// The viewer state back at its start values, no key held, peekQue empty.
void resetViewerState();

// The whole back buffer as an 8-bit blue-green-red picture, top row first
// (image order, not GL's bottom-up order), as pictures of the X server are.
cv::Mat readBackBuffer();

// Tests that draw or read GL state. Each test starts from the start
// viewer state, the window's full viewport, identity matrices and the
// model-view matrix selected, as the first frame of the program finds them.
class ProgramWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { openProgramWindow(); }
    void SetUp() override;
};

// Collects what the callbacks write to std::cout while it lives.
class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Everything written so far; empties the capture.
    std::string take();

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};
