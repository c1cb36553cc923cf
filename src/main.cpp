// Velmora: a corridor seen through the screen as through a window.
// The webcam follows the viewer's face and turns the view with it; the
// up and down arrows walk the eye along the corridor, e re-centres, Esc
// quits. --help and --version are answered, and --camera DEVICE taken
// out, before GLUT opens the display.
#include <GL/freeglut.h>

#include <optional>

#include "options.h"
#include "shell.h"
#include "tracking/tracking.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> status = answerOwnOption(argc, argv))
        return *status;
    glutInit(&argc, argv);
    glInit();
    cvInit();
    glutTimerFunc(tickMs, timer, 0);
    glutMainLoop();
    return 0;
}
