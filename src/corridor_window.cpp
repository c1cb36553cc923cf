// The corridor window's life: whether it still exists, and the X errors
// that come once it does not.
#include "corridor_window.h"

#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>

const char* const windowTitle = "Velmora! (OpenGL/GLUT)";

namespace {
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
// The server is gone. Xlib's own handler words the line by errno, as one
// line or two, and then exit() runs the exit handlers: GLUT's closes the
// dead display, and Mesa, detaching its shared memory, adds a line that
// its extension is missing. Qt's handler adds a line of its own.
int connectionLost(Display* display)
{
    std::fprintf(stderr, "X connection to %s broken (explicit kill or server shutdown).\n", DisplayString(display));
    std::_Exit(1);
}
}  // namespace

void watchXConnection()
{
    XSetIOErrorHandler(connectionLost);
}

void watchCorridorWindow()
{
    corridorDisplay = glXGetCurrentDisplay();
    corridorWindow = glXGetCurrentDrawable();
    otherErrors = XSetErrorHandler(corridorErrors);
    watchXConnection();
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
