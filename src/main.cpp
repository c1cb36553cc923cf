// Velmora: a corridor seen through the screen as through a window.
// The webcam follows the viewer's face and turns the view with it; the
// up and down arrows walk the eye along the corridor, e re-centres, Esc
// quits. --help and --version are answered, and the program's other
// options taken out, before GLUT opens the display.
#include <GL/freeglut.h>

#include <optional>

#include "options.h"
#include "shell.h"
#include "tracking/camera.h"
#include "tracking/tracking.h"
#include "util/standard_streams.h"
#include "view/display.h"

namespace {
void openStandardDescriptorsFirst(int, char**, char**)
{
    openClosedStandardDescriptors();
}
}  // namespace

// Before every initialiser, the libraries' included: any of them may open
// a file, which would take the place of a closed standard descriptor.
using StartFunction = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) const StartFunction standardDescriptorsAtStart =
    openStandardDescriptorsFirst;

int main(int argc, char** argv)
{
    CommandLine chosen;
    if (const std::optional<int> status = answerOwnOption(argc, argv, chosen))
        return *status;
    if (chosen.cameraDevice)
        cameraDevice = *chosen.cameraDevice;
    progressLines = !chosen.quiet && !standardOutputIsJournal();
    glutInit(&argc, argv);
    glInit();
    cvInit();
    glutTimerFunc(tickMs, timer, 0);
    glutMainLoop();
    return 0;
}
