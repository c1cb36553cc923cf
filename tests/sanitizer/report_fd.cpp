// Linked into every program of the sanitized build only. The frame
// decoders run with fd 2 pointed at /dev/null, so that libpng and libjpeg
// stay off stderr; a sanitizer report made meanwhile must still be seen.
// Reports go to a copy of the stderr the program started with.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdint>

namespace {
__attribute__((constructor)) void reportToTheStartingStderr()
{
    const int copy = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(copy)));
}
}  // namespace
