// Display and reshape. The whole camera lives in the projection matrix;
// the model-view matrix holds only the corridor's own placements, so the
// lights given at start-up stay fixed in the corridor.
#include "view/display.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <iostream>

#include "corridor_window.h"
#include "scene/LongHall.h"
#include "view/FaceObservation.h"
#include "view/viewpoint.h"
#include "viewer_state.h"

namespace {
constexpr double fieldOfView = 32.0;  // degrees, vertical
constexpr double drawAspect = 4.0 / 3.0;
constexpr double nearPlane = 1.0;
constexpr double farPlane = 300.0;
// The eye always looks this far down the corridor from its own depth.
constexpr float lookDepth = 35.0f;
constexpr double reshapeEyeZ = 35.0;

void applyObservation(const FaceObservation& seen)
{
    const Viewpoint next = filterViewpoint(Viewpoint{faceX, faceY, faceRadius}, seen);
    faceX = next.faceX;
    faceY = next.faceY;
    faceRadius = next.faceRadius;
    if (progressLines)
        std::cout << "faceRadius = " << faceRadius << std::endl;
}
}  // namespace

bool progressLines = true;

int ticksSincePicture = 0;

void countTick()
{
    // More than one is all a picture needs to know.
    if (ticksSincePicture < 2)
        ++ticksSincePicture;
}

void consumeObservation()
{
    const bool picturesMissed = ticksSincePicture > 1;
    ticksSincePicture = 0;
    if (picturesMissed) {
        // The corridor was hidden: the observations of the ticks it missed
        // are applied now, oldest first, as their pictures would have, so
        // this picture shows where the newest puts the view and none is
        // played back in the pictures after it.
        while (!peekQue.empty()) {
            applyObservation(peekQue.front());
            peekQue.pop();
        }
        return;
    }
    if (peekQue.empty())
        return;
    const FaceObservation newest = peekQue.back();
    peekQue.pop();
    applyObservation(newest);
}

void setCamera()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fieldOfView, drawAspect, nearPlane, farPlane);
    gluLookAt(0.0, 0.0, myZ, faceX, faceY, myZ - lookDepth, 0.0, 1.0, 0.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void drawFrame()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    consumeObservation();
    setCamera();
    hall.display();
}

void display()
{
    // Drawing into a window the server has destroyed can crash the
    // software renderer, whose buffer shared with the server is gone too.
    endIfCorridorGone();
    drawFrame();
    glutSwapBuffers();
}

void reshape(int w, int h)
{
    if (progressLines)
        std::cout << "reshape w = " << w << "h = " << h << std::endl;
    glutReshapeWindow(windowWidth, windowHeight);
    glViewport(0, 0, w, h);
    // A zero height has no aspect; every frame loads its own projection
    // anyway, so this one is simply not built.
    if (h == 0)
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fieldOfView, static_cast<double>(w) / static_cast<double>(h), nearPlane, farPlane);
    gluLookAt(0.0, 0.0, reshapeEyeZ, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
}
