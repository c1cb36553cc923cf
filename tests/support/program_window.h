// The program's own OpenGL window for in-process runs: a private X
// server, glutInit and the real glInit, once per process, so that tests
// see the window, callbacks, lights and enables the program runs with.
// Plus what they need to look at a frame and at the callbacks' output.
// No test framework: the GoogleTest fixture is in gl_context.h.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "support/captured_output.h"

// Starts the X server and opens the window on first use; later calls do
// nothing. The window is closed and the server stopped at process exit.
void openProgramWindow();

// The viewer state back at its start values, no key held, peekQue empty,
// no tick counted since the last picture.
void resetViewerState();

// The whole back buffer as an 8-bit blue-green-red picture, top row first
// (image order, not GL's bottom-up order), as pictures of the X server are.
cv::Mat readBackBuffer();
