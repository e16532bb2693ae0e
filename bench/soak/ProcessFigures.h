#pragma once

#include <QtGlobal>

namespace quorix::soak {

// Resident memory in KiB, from /proc/self/status (VmRSS); -1 when unreadable.
qint64 residentKiB();
// Heap bytes in use in KiB (the allocator's own count, free of fragmentation); -1 where unknown.
qint64 heapInUseKiB();
// Open file descriptors, from /proc/self/fd; -1 when unreadable.
int openDescriptors();

} // namespace quorix::soak
