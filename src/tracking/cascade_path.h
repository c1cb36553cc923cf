// Where the face cascade lies: the folder that holds its tree, and the
// path below it. Both are fixed when the program is built (the path below
// the folder in cmake/cascade_path.cmake).
#pragma once

extern const char* const cascadeRoot;
extern const char* const cascadeSubPath;
