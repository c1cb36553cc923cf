// A library with thread_local data of its own, loaded with dlopen: each
// thread that touches it gets a dynamic TLS block from malloc, 8 bytes,
// the size that puts the block 16 bytes into a page.
thread_local void* slot = nullptr;

extern "C" void** threadSlot()
{
    return &slot;
}
