/*
 * Puts the shared viewer state and GL back to the same start before each test.
 */
#include "support/gl_context.h"

#include <GL/gl.h>

#include "corridor_window.h"

void ProgramWindowTest::SetUp()
{
    resetViewerState();
    glViewport(0, 0, windowWidth, windowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
