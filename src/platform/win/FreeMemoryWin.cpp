#include "platform/FreeMemory.h"

#include <windows.h>

namespace quorix::platform {

void releaseFreeMemory()
{
    // The process heap, which the C runtime allocates from: joins free blocks and gives large free
    // ranges back (decommits them).
    HeapCompact(GetProcessHeap(), 0);
}

void useOneHeap()
{
    // The C runtime allocates from the one process heap already.
}

} // namespace quorix::platform
