// Velmora: a corridor seen through the screen as through a window.
// The up and down arrows walk the eye along the corridor, e re-centres,
// Esc quits.
#include <GL/freeglut.h>

#include "shell.h"

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glInit();
    glutTimerFunc(tickMs, timer, 0);
    glutMainLoop();
    return 0;
}
