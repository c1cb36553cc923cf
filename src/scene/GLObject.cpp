// The base of the drawable scene objects.
#include "scene/GLObject.h"

GLObject::GLObject()
{
    GLObject::reset();
}

// The base part has no state: reset sets nothing and display draws nothing.
void GLObject::reset() {}

void GLObject::display() {}
