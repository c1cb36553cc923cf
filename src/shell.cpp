// Window set-up, the tick and the keyboard controls.
#include "shell.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>

#include <cstdlib>

#include "desktop.h"
#include "scene/lights.h"
#include "tracking/tracking.h"
#include "view/callbacks.h"
#include "view/viewpoint.h"

const char* const windowTitle = "Velmora! (OpenGL/GLUT)";

float faceX = startFaceX;
float faceY = startFaceY;
float faceRadius = startFaceRadius;
float myFaceX = startMyFaceX;
float myFaceY = startMyFaceY;
float myZ = startMyZ;
int key_up = 0;
int key_down = 0;

namespace {
constexpr unsigned char keyEsc = 27;
constexpr unsigned char keyRecentre = 'e';

Display* corridorDisplay = nullptr;
Window corridorWindow = 0;
XErrorHandler otherErrors = nullptr;

// Once another client has destroyed the corridor window, drawing and
// swapping fail with errors about it, and Xlib's own handler would end
// the program with status 1 before the next tick. Those errors are
// expected; any other goes on to the handler that was there before.
int corridorErrors(Display* display, XErrorEvent* error)
{
    if (error->resourceid == corridorWindow)
        return 0;
    return otherErrors != nullptr ? otherErrors(display, error) : 0;
}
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
    corridorDisplay = glXGetCurrentDisplay();
    corridorWindow = glXGetCurrentDrawable();
    otherErrors = XSetErrorHandler(corridorErrors);
    adoptCorridorWindow(corridorDisplay, corridorWindow);

    glutReshapeFunc(reshape);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyDown);
    glutSpecialFunc(specialKeyDown);
    glutSpecialUpFunc(specialKeyUp);

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glLightsInit();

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
    glutTimerFunc(tickMs, timer, 0);
    cvTimer();
    applyHeldKeys();
}

void endIfCorridorGone()
{
    // GLUT takes no notice when another client destroys its window; the
    // program would run on with nothing to show and no key to end it. A
    // window the server no longer knows ends it as Esc does. The error that
    // answers the question is absorbed by corridorErrors or, once "result"
    // is up, by the handler Qt puts in its place.
    if (corridorDisplay == nullptr)
        return;
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(corridorDisplay, corridorWindow, &root, &x, &y, &width, &height, &border, &depth) == 0)
        std::exit(0);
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
