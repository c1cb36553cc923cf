// Linked into every program of the sanitized build only. At exit, GLVND's
// destructors unload Mesa's GL driver before LeakSanitizer looks at the
// heap; the driver's own leaks then show as "<unknown module>" and no
// suppression can name them. Pinning the libraries keeps them mapped so
// that lsan.supp can tell Mesa's leaks from ours.
#include <dlfcn.h>

namespace {
__attribute__((constructor)) void pinGlDriver()
{
    const char* libraries[] = {"libGLX_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
    for (const char* library : libraries)
        dlopen(library, RTLD_LAZY | RTLD_GLOBAL | RTLD_NODELETE);
}
}  // namespace
