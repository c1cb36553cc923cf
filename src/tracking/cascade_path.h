// Where the face cascade lies below the folder that holds its tree. The
// build reads this line too, to copy and install the cascade there, so the
// path stays on one line in this form.
#pragma once

constexpr const char* cascadeSubPath = "OpenCV-2.2.0/data/haarcascades/haarcascade_frontalface_alt.xml";
