// The GoogleTest fixture for tests in the program's own OpenGL window
// (program_window.h).
#pragma once

#include <gtest/gtest.h>

#include "support/program_window.h"

// Tests that draw or read GL state. Each test starts from the start
// viewer state, the window's full viewport, identity matrices and the
// model-view matrix selected, as the first frame of the program finds them.
class ProgramWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { openProgramWindow(); }
    void SetUp() override;
};
