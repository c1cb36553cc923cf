// The corridor: sixteen box segments along -z, each made of four
// checkered panels (floor, ceiling, two walls) with a relief of peaks.
#pragma once

#include "scene/GLObject.h"

// Height of the grid point (gridCol, gridRow) of a panel: raised by
// peakHeight when both indices are odd, flat otherwise.
float cornerHeight(int gridCol, int gridRow, float peakHeight);

class LongHall : public GLObject {
public:
    LongHall();
    void reset();
    // Draws the whole corridor relative to the current model-view matrix,
    // which it leaves as it found it.
    void display();
    // One segment centred on the current origin.
    void displayHoll();
    // One panel in the current x-z plane, relief towards +y.
    void displayFloor();

    float floorSize;   // side of one square panel, scene units
    float tileCount;   // tiles along each side of a panel
    float tileSize;    // floorSize / tileCount
    float peakHeight;  // how far a raised corner stands out of the panel
};

extern LongHall hall;
