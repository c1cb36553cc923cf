// Window set-up, the tick and the keyboard controls.
#include "shell.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>

#include <cstdlib>

#include "corridor_window.h"
#include "desktop.h"
#include "scene/lights.h"
#include "tracking/tracking.h"
#include "view/display.h"
#include "view/viewpoint.h"
#include "viewer_state.h"

namespace {
constexpr unsigned char keyEsc = 27;
constexpr unsigned char keyRecentre = 'e';
}  // namespace

void glInit()
{
    glutInitDisplayMode(displayMode);
    glutInitWindowPosition(windowX, windowY);
    glutInitWindowSize(windowWidth, windowHeight);
    glutCreateWindow(windowTitle);
    // X repeats a held key as release-press pairs; a pair split by a tick
    // would drop a held arrow for that tick. Ask the server to report
    // repeats as presses only, for this connection alone: the keyboard's
    // own repeat setting stays as the user has it.
    XkbSetDetectableAutoRepeat(glXGetCurrentDisplay(), True, nullptr);
    watchCorridorWindow();
    adoptCorridorWindow(glXGetCurrentDisplay(), glXGetCurrentDrawable());

    glutReshapeFunc(reshape);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyDown);
    glutSpecialFunc(specialKeyDown);
    glutSpecialUpFunc(specialKeyUp);

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // The lights stand at the eye's start depth, one unit in front of the
    // corridor's open end.
    static_assert(startMyZ == 35.0f, "the lights stand at z = 35");
    initLights(startMyZ);

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHT2);
    glEnable(GL_LIGHT3);
    glEnable(GL_DEPTH_TEST);
}

void timer(int)
{
    endIfCorridorGone();
    watchResultFocus();
    glutPostRedisplay();
    countTick();
    glutTimerFunc(tickMs, timer, 0);
    cvTimer();
    applyHeldKeys();
}

void applyHeldKeys()
{
    if (key_up == 1)
        myZ = myZ - eyeStep;
    if (key_down == 1)
        myZ = myZ + eyeStep;
}

void recentre()
{
    // The look offsets are scene units; the reference point is camera
    // pixels. Scale back by the filter's divisors before moving it.
    myFaceX = myFaceX + faceX * faceXDivisor;
    myFaceY = myFaceY + faceY * faceYDivisor;
}

void keyDown(unsigned char key, int, int)
{
    if (key == keyEsc)
        std::exit(0);
    if (key == keyRecentre)
        recentre();
}

void specialKeyDown(int key, int, int)
{
    if (key == GLUT_KEY_UP)
        key_up = 1;
    else if (key == GLUT_KEY_DOWN)
        key_down = 1;
}

void specialKeyUp(int key, int, int)
{
    if (key == GLUT_KEY_UP)
        key_up = 0;
    else if (key == GLUT_KEY_DOWN)
        key_down = 0;
}
