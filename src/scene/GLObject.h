// Base of the drawable scene objects. Derived classes hide reset and
// display and call these explicitly first; nothing is virtual.
#pragma once

class GLObject {
public:
    GLObject();
    void reset();
    void display();
};
