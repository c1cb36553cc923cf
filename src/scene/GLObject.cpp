#include "scene/GLObject.h"

GLObject::GLObject()
{
    GLObject::reset();
}

// The base part carries no state of its own yet.
void GLObject::reset() {}

void GLObject::display() {}
