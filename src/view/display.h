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
// Ticks since the last picture, counted by countTick up to 2. Ticks go
// on while the corridor is minimised or covered, but pictures do not; the
// first picture after more than one tick applies the whole backlog.
extern int ticksSincePicture;
// The tick's note to the view: one more tick since the last picture.
void countTick();

// The parts of display, for callers that must look at the back buffer
// before it is presented.
void consumeObservation();
void setCamera();
void drawFrame();  // clear, consume, camera, corridor: all but the swap
