#include "platform/unix/Descriptors.h"

#include <cerrno>
#include <unistd.h>

namespace quorix::platform {

int writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO; // nothing taken and no reason given: trying again would loop for ever
        data += written;
        size -= written;
    }
    return 0;
}

int syncToDisk(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace quorix::platform
