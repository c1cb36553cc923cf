// Not a camera's: the moment each picture is handed to the window system,
// in the report, so that benchmarks and tests can see when the program
// draws.
#include "fakecam.h"

using namespace fakecam;

extern "C" {

// The moment each picture is handed to the window system.
void glXSwapBuffers(void* display, unsigned long drawable)
{
    if (real().swapBuffers != nullptr)
        real().swapBuffers(display, drawable);
    note("swap %lld\n", now());
}

}  // extern "C"
