// The libc calls the emulated webcam answers for its device path (open,
// close, ioctl, mmap and munmap, poll and select, stat), passing every other
// call through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <vector>

#include "fakecam.h"

namespace fakecam {
namespace {
// RTLD_NEXT starts the search after this library, so the wrappers below reach the real function
// and not themselves. The result is null when no later library defines the name, as with
// glXSwapBuffers in a program that loads no GL.
template <class F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

Real& real()
{
    // A function-local static, so the table is filled by whichever call comes first, even one made
    // while other libraries are still starting up. Threads arriving meanwhile wait for it.
    static Real r = [] {
        Real found;
        found.open = next<decltype(found.open)>("open");
        found.open64 = next<decltype(found.open64)>("open64");
        found.openat = next<decltype(found.openat)>("openat");
        found.openat64 = next<decltype(found.openat64)>("openat64");
        found.close = next<decltype(found.close)>("close");
        found.stat = next<decltype(found.stat)>("stat");
        found.stat64 = next<decltype(found.stat64)>("stat64");
        found.fstatat = next<decltype(found.fstatat)>("fstatat");
        found.fstatat64 = next<decltype(found.fstatat64)>("fstatat64");
        found.ioctl = next<decltype(found.ioctl)>("ioctl");
        found.mmap = next<decltype(found.mmap)>("mmap");
        found.mmap64 = next<decltype(found.mmap64)>("mmap64");
        found.munmap = next<decltype(found.munmap)>("munmap");
        found.poll = next<decltype(found.poll)>("poll");
        found.select = next<decltype(found.select)>("select");
        found.swapBuffers = next<decltype(found.swapBuffers)>("glXSwapBuffers");
        return found;
    }();
    return r;
}
}  // namespace fakecam

using namespace fakecam;

namespace {
// Callers pass a mode only when a file may be created, so the argument is read only if one of
// those flag bits is set. Otherwise 0 is handed on.
int modeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
}

// The device path as stat sees it: a character device of the video4linux
// major while the camera is plugged in, nothing otherwise.
template <class Stat>
int statDevice(Stat* out)
{
    // Asked on each call, so a program that watches the path sees the camera come and go.
    if (!pluggedIn()) {
        errno = ENOENT;
        return -1;
    }
    *out = Stat{};
    out->st_mode = S_IFCHR | 0660;
    // The minor number is 0 whatever path the settings name.
    out->st_rdev = makedev(81, 0);
    out->st_nlink = 1;
    out->st_blksize = 4096;
    return 0;
}
}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return isDevice(path) ? openDevice(flags) : real().open(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return isDevice(path) ? openDevice(flags) : real().open64(path, flags, mode);
}

// isDevice gets the path as passed, without dir, so the directory plays no part in recognising the
// camera.
int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return isDevice(path) ? openDevice(flags) : real().openat(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = modeOf(flags, args);
    va_end(args);
    return isDevice(path) ? openDevice(flags) : real().openat64(dir, path, flags, mode);
}

int stat(const char* path, struct stat* out) noexcept
{
    return isDevice(path) ? statDevice(out) : real().stat(path, out);
}

int stat64(const char* path, struct stat64* out) noexcept
{
    return isDevice(path) ? statDevice(out) : real().stat64(path, out);
}

int fstatat(int dir, const char* path, struct stat* out, int flags) noexcept
{
    return isDevice(path) ? statDevice(out) : real().fstatat(dir, path, out, flags);
}

int fstatat64(int dir, const char* path, struct stat64* out, int flags) noexcept
{
    return isDevice(path) ? statDevice(out) : real().fstatat64(dir, path, out, flags);
}

int close(int fd)
{
    {
        std::lock_guard<std::mutex> held(lock);
        if (Device* d = deviceOf(fd)) {
            // Goes straight to the real munmap: the wrapper below takes the same lock, and a
            // std::mutex cannot be taken twice by one thread.
            if (d->memory != nullptr && d->mapped.empty())
                real().munmap(d->memory, d->memoryBytes);
            // Destroys what d points to. It comes before the real close, because once the number
            // is free another thread's open could be given it, and this would then erase the new
            // device.
            devices().erase(fd);
            note("close %lld\n", now());
        }
    }
    return real().close(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    {
        // A unique_lock because deviceIoctl takes it by reference and can so let go of it during a
        // wait.
        std::unique_lock<std::mutex> held(lock);
        if (Device* d = deviceOf(fd))
            return deviceIoctl(*d, request, arg, held);
    }
    return real().ioctl(fd, request, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    {
        std::lock_guard<std::mutex> held(lock);
        if (Device* d = deviceOf(fd)) {
            if (d->unplugged) {
                errno = ENODEV;
                return MAP_FAILED;
            }
            // The sign is tested before the casts, which would turn a negative offset into a huge
            // one. One call maps at most one buffer, from its start: with four buffers of 614400
            // bytes, offset 1228800 is the third, while offset 1000 or a length of 614401 gives
            // EINVAL.
            if (d->memory == nullptr || offset < 0 || std::size_t(offset) % d->bufferBytes != 0 ||
                std::size_t(offset) + length > d->memoryBytes || length > d->bufferBytes) {
                errno = EINVAL;
                return MAP_FAILED;
            }
            // The buffer's pages, mapped again where the program asks.
            void* at = mremap(static_cast<char*>(d->memory) + offset, 0, length, MREMAP_MAYMOVE);
            // An old size of 0 makes mremap leave a shared mapping in place and add a second one
            // of the same pages, so what the camera writes through memory appears at the program's
            // address. On failure errno is the one mremap set.
            if (at == MAP_FAILED)
                return MAP_FAILED;
            (void)prot;
            (void)flags;
            (void)addr;
            // Lets close see whether the program still has buffers mapped; munmap takes the entry
            // out again.
            d->mapped.push_back(at);
            return at;
        }
    }
    return real().mmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    return mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
}

// There is no descriptor to go by, so the start address is looked for in every device. The entry
// goes before the real unmapping, after which another thread's mmap could be given the same
// address.
int munmap(void* addr, size_t length)
{
    {
        std::lock_guard<std::mutex> held(lock);
        for (auto& [fd, d] : devices()) {
            (void)fd;
            d.mapped.erase(std::remove(d.mapped.begin(), d.mapped.end(), addr), d.mapped.end());
        }
    }
    return real().munmap(addr, length);
}

int poll(pollfd* fds, nfds_t count, int timeout)
{
    std::unique_lock<std::mutex> held(lock);
    std::vector<nfds_t> ours;
    for (nfds_t i = 0; i < count; ++i)
        if (deviceOf(fds[i].fd) != nullptr)
            ours.push_back(i);
    // The lock is released before the real call, which may block, so that other threads can go on
    // using the camera.
    if (ours.empty()) {
        held.unlock();
        return real().poll(fds, count, timeout);
    }
    // Milliseconds to nanoseconds: 250 gives a deadline 250000000 from now. -1 means no deadline,
    // and a timeout of 0 one that has passed by the end of the first round.
    const Nanos deadline = timeout < 0 ? -1 : now() + Nanos(timeout) * 1000000;
    if (timeout != 0)
        note("wait %lld\n", timeout < 0 ? -1LL : Nanos(timeout) * 1000000);
    std::vector<int> saved(ours.size());
    for (;;) {
        int ready = 0;
        Nanos wake = deadline;
        std::vector<short> revents(ours.size());
        for (std::size_t k = 0; k < ours.size(); ++k) {
            pollfd& p = fds[ours[k]];
            Device& d = *deviceOf(p.fd);
            // POLLERR and POLLHUP are reported even if not asked for, as poll does.
            revents[k] = static_cast<short>(readiness(d, now()) & (p.events | POLLERR | POLLHUP));
            ready += revents[k] != 0 ? 1 : 0;
            // wake becomes the earliest of the deadline and the devices' next events. -1 means
            // never in both, hence the sign tests: with a deadline in 500 ms and an event in 33
            // ms, it is the event.
            const Nanos e = nextEvent(d);
            if (e >= 0 && (wake < 0 || e < wake))
                wake = e;
            saved[k] = p.fd;
            p.fd = -1;  // the real poll skips it
        }
        held.unlock();
        // With a device ready, the other descriptors are only checked, without waiting. -1 waits
        // without limit, and a moment already past counts as 0.
        const Nanos left = ready > 0 ? 0 : wake < 0 ? -1 : std::max<Nanos>(0, wake - now());
        const timespec wait{static_cast<time_t>(left / nanosPerSecond), static_cast<long>(left % nanosPerSecond)};
        // ppoll takes nanoseconds, where poll would round a wait of 33333333 to whole
        // milliseconds.
        const int others = ppoll(fds, count, left < 0 ? nullptr : &wait, nullptr);
        held.lock();
        // Put back before any return, errors included, so the caller's array keeps its
        // descriptors. The next round needs the numbers too, to find the devices.
        for (std::size_t k = 0; k < ours.size(); ++k) {
            fds[ours[k]].fd = saved[k];
            fds[ours[k]].revents = revents[k];
        }
        if (others < 0)
            return others;
        // If only a device's event ended the wait, none of this holds, and the next round reads
        // the readiness afresh.
        if (others > 0 || ready > 0 || (deadline >= 0 && now() >= deadline)) {
            if (ready == 0)
                note("idle %lld\n", now());
            // No entry counts twice, since the real call skipped the devices.
            return others + ready;
        }
    }
}

int select(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds, timeval* timeout)
{
    std::unique_lock<std::mutex> held(lock);
    std::vector<int> ours;
    for (const auto& [fd, d] : devices()) {
        (void)d;
        // As in select, descriptors from nfds up are ignored even if their bits are set.
        if (fd < nfds &&
            ((readFds != nullptr && FD_ISSET(fd, readFds)) || (writeFds != nullptr && FD_ISSET(fd, writeFds)) ||
             (exceptFds != nullptr && FD_ISSET(fd, exceptFds))))
            ours.push_back(fd);
    }
    if (ours.empty()) {
        held.unlock();
        return real().select(nfds, readFds, writeFds, exceptFds, timeout);
    }
    const Nanos deadline =
        timeout == nullptr ? -1 : now() + Nanos(timeout->tv_sec) * nanosPerSecond + timeout->tv_usec * 1000LL;
    if (timeout == nullptr || timeout->tv_sec != 0 || timeout->tv_usec != 0)
        note("wait %lld\n",
             timeout == nullptr ? -1LL : Nanos(timeout->tv_sec) * nanosPerSecond + timeout->tv_usec * 1000LL);
    // The caller's sets without the devices. Those are descriptors of /dev/null, which the real
    // select would report as ready at once.
    fd_set asked[3];
    fd_set* sets[3] = {readFds, writeFds, exceptFds};
    for (int s = 0; s < 3; ++s) {
        FD_ZERO(&asked[s]);
        if (sets[s] != nullptr) {
            asked[s] = *sets[s];
            for (int fd : ours)
                FD_CLR(fd, &asked[s]);
        }
    }
    for (;;) {
        int ready = 0;
        Nanos wake = deadline;
        // The devices' own results, in the order of sets. mine[1] stays empty, so a device is not
        // reported as writable.
        fd_set mine[3];
        for (auto& m : mine)
            FD_ZERO(&m);
        for (int fd : ours) {
            Device& d = *deviceOf(fd);
            const short r = readiness(d, now());
            // As the kernel maps poll bits: errors count as readable.
            if (readFds != nullptr && FD_ISSET(fd, readFds) && (r & (POLLIN | POLLRDNORM | POLLERR | POLLHUP)) != 0) {
                FD_SET(fd, &mine[0]);
                // Counts bits, not descriptors, as select's result does: a device ready in two
                // sets adds 2.
                ++ready;
            }
            if (exceptFds != nullptr && FD_ISSET(fd, exceptFds) && (r & POLLPRI) != 0) {
                FD_SET(fd, &mine[2]);
                ++ready;
            }
            const Nanos e = nextEvent(d);
            if (e >= 0 && (wake < 0 || e < wake))
                wake = e;
        }
        held.unlock();
        // Fresh copies each round, because select overwrites the sets it is given.
        fd_set work[3] = {asked[0], asked[1], asked[2]};
        const Nanos t = now();
        const Nanos left = ready > 0 ? 0 : wake < 0 ? -1 : std::max<Nanos>(0, wake - t);
        // Whole microseconds, the rest dropped: 33333333 ns becomes 33333 us. Waking that little
        // early just costs another round.
        timeval tv{static_cast<time_t>(left / nanosPerSecond), static_cast<suseconds_t>(left % nanosPerSecond / 1000)};
        const int others = real().select(nfds, sets[0] ? &work[0] : nullptr, sets[1] ? &work[1] : nullptr,
                                         sets[2] ? &work[2] : nullptr, left < 0 ? nullptr : &tv);
        held.lock();
        // The caller's sets are still as passed, since the real call changed only the copies.
        if (others < 0)
            return others;
        if (others > 0 || ready > 0 || (deadline >= 0 && now() >= deadline)) {
            // The caller's sets are written only now, on the way out, because each round reads
            // them to learn what was asked of the devices.
            for (int s = 0; s < 3; ++s) {
                if (sets[s] == nullptr)
                    continue;
                *sets[s] = work[s];
                for (int fd : ours)
                    if (FD_ISSET(fd, &mine[s]))
                        FD_SET(fd, sets[s]);
            }
            // Leaves the time not slept, as select does on Linux: 1 s asked and 0.4 s waited
            // leaves 0.6 s.
            if (timeout != nullptr) {
                const Nanos rest = std::max<Nanos>(0, deadline - now());
                *timeout = timeval{static_cast<time_t>(rest / nanosPerSecond),
                                   static_cast<suseconds_t>(rest % nanosPerSecond / 1000)};
            }
            // Written on a timeout, and also when only other descriptors ended the wait.
            if (ready == 0)
                note("idle %lld\n", now());
            return others + ready;
        }
    }
}

}  // extern "C"
