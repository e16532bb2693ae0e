#include "platform/FreeMemory.h"

#include <cstdlib> // defines __GLIBC__ (through features.h) with glibc: test it only after a C library header

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorix::platform {

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    // Every arena, and the whole free pages inside them, not only the top of the main heap.
    malloc_trim(0);
#endif
}

void useOneHeap()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace quorix::platform
