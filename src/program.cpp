// The program-wide objects with constructors, defined together so that
// they are built in this order before main and torn down in reverse.
#include <queue>

#include "scene/LongHall.h"
#include "view/FaceObservation.h"

LongHall hall;
std::queue<FaceObservation> peekQue;
