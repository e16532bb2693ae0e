#pragma once

#include <QtGlobal>

namespace quorix::platform {

// The loops every durable write on Unix needs: a call interrupted by a signal is made again, and a
// write that takes only part of the bytes goes on with the rest. Each returns 0, or the errno of the
// call that failed.

// All of `size` bytes from `data` into the open descriptor `fd`.
int writeAll(int fd, const char* data, qsizetype size);
// fsync(2) of `fd`: what was written to it is on disk.
int syncToDisk(int fd);

} // namespace quorix::platform
