// The view's window callbacks: the frame and the resize.
#pragma once

// GLUT display callback: consume at most one observation, draw, swap.
void display();
// GLUT reshape callback: report the size, ask for 640 x 480 again, set
// the viewport.
void reshape(int w, int h);

// Whether the view writes its lines ("faceRadius = ", "reshape w = ") on
// standard output; the program turns them off for --quiet and for a
// standard output that is the journal.
extern bool progressLines;

// The parts of display, for callers that must look at the back buffer
// before it is presented.
void consumeObservation();
void setCamera();
void drawFrame();  // clear, consume, camera, corridor: all but the swap
