/*
 * Opens one window on a private X server for the whole process, resets the viewer's global state
 * and reads back what was drawn. The static in openProgramWindow does the set-up on the first call
 * and the clean-up at exit; readBackBuffer needs that call first, for its OpenGL context.
 */
#include "support/program_window.h"

#include <GL/freeglut.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <queue>
#include <string>

#include "corridor_window.h"
#include "shell.h"
#include "support/xvfb.h"
#include "view/FaceObservation.h"
#include "view/display.h"
#include "viewer_state.h"

namespace {

class ProgramWindow {
public:
    ProgramWindow() : owner_(getpid())
    {
        // The server comes before glutInit, which connects to a display at once.
        server_ = std::make_unique<PrivateXServer>();
        useFreshRuntimeDir();
        runtimeDir_ = std::getenv("XDG_RUNTIME_DIR");
        int argc = 1;
        char name[] = "velmora-test";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glInit();
    }

    ~ProgramWindow()
    {
        // A forked child (a death test) shares the parent's server and
        // window: leave both to the parent.
        if (getpid() != owner_) {
            // release drops the pointer without running the server's destructor.
            static_cast<void>(server_.release());
            return;
        }
        // GLUT lets go of its display while the server still runs.
        glutExit();
        server_.reset();
        rmdir(runtimeDir_.c_str());
    }

    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

private:
    pid_t owner_;
    std::unique_ptr<PrivateXServer> server_;
    std::string runtimeDir_;
};

}  // namespace

void openProgramWindow()
{
    static ProgramWindow window;
}

void resetViewerState()
{
    faceX = startFaceX;
    faceY = startFaceY;
    faceRadius = startFaceRadius;
    myFaceX = startMyFaceX;
    myFaceY = startMyFaceY;
    myZ = startMyZ;
    key_up = 0;
    key_down = 0;
    peekQue = std::queue<FaceObservation>();
    ticksSincePicture = 0;
}

cv::Mat readBackBuffer()
{
    const int width = windowWidth;
    const int height = windowHeight;
    cv::Mat bottomUp(height, width, CV_8UC3);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows lie unpadded in the matrix: at width 3 a row has 9 bytes, which the default alignment
    // of 4 would stretch to 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, bottomUp.data);
    glPopClientAttrib();
    cv::Mat image;
    cv::flip(bottomUp, image, 0);
    return image;
}
