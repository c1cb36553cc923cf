// What the GL pipeline really receives from scene code, read back through
// GL feedback in the current context: polygons with their vertices in
// world coordinates and, when asked for, their lit colours.
#pragma once

#include <array>
#include <functional>
#include <vector>

struct FedVertex {
    double x, y, z;          // world coordinates, recovered from the window
    std::array<float, 4> c;  // lit colour, when asked for
};
using FedPolygon = std::vector<FedVertex>;

struct Fed {
    std::vector<FedPolygon> polygons;
    int otherTokens = 0;  // anything but polygons came back
};

// An orthographic box, mapped onto the window's viewport, and read back
// with the same box: the feedback vertices turn back into the world
// coordinates the scene code handed in.
struct Box {
    double left, right, bottom, top, nearZ, farZ;  // glOrtho's arguments
};

// Runs draw with the model-view matrix at the identity and returns what
// the pipeline received; a full feedback buffer fails the test. Leaves GL
// state as it found it.
Fed feedback(const Box& box, bool colour, const std::function<void()>& draw);
