// Linked into every program of the sanitized build only. GCC 12's
// sanitizer runtime guesses the extent of a thread's dynamic TLS block
// (a library's thread_local data, as Qt's and Mesa's) from its address:
// a block that glibc's malloc happens to place 16 bytes into a page is
// taken for an old glibc's, the two words before it are read as its start
// and size, and at exit LeakSanitizer's tracer scans that bogus range and
// dies ("Tracer caught signal 11") without having checked anything. The
// blocks are heap blocks on Debian's glibc, reachable from the thread's
// TLS vector, so the leak check needs no guess: it is switched off. The
// environment's ASAN_OPTIONS still come after these.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
