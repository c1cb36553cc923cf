// Ends while many threads hold dynamic TLS blocks, as the programs do
// when Esc comes (Qt's, OpenCV's and Mesa's threads). With "leak" it also
// loses one allocation that LeakSanitizer must report; each thread keeps
// one more in its block, reachable and never reported.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
using SlotFunction = void** (*)();
SlotFunction threadSlot = nullptr;
constexpr int threadCount = 64;
pthread_barrier_t allTouched;

// Out of line, so that no copy of the pointer stays in main's frame.
__attribute__((noinline)) void loseOne()
{
    void* volatile lost = std::malloc(33);
    static_cast<void>(lost);
    lost = nullptr;
}

void* holdBlock(void*)
{
    // The block first: the thread's first allocation lands where the
    // runtime's guess goes wrong.
    void** slot = threadSlot();
    *slot = std::malloc(7);
    pthread_barrier_wait(&allTouched);
    pause();
    return nullptr;
}
}  // namespace

int main(int argc, char** argv)
{
    void* module = dlopen(VELMORA_TLS_MODULE, RTLD_NOW);
    if (module == nullptr) {
        std::fprintf(stderr, "exit_check: %s\n", dlerror());
        return 2;
    }
    threadSlot = reinterpret_cast<SlotFunction>(dlsym(module, "threadSlot"));
    pthread_barrier_init(&allTouched, nullptr, threadCount + 1);
    for (int i = 0; i < threadCount; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, holdBlock, nullptr) != 0)
            return 2;
    }
    pthread_barrier_wait(&allTouched);
    if (argc == 2 && std::strcmp(argv[1], "leak") == 0)
        loseOne();
    return 0;
}
