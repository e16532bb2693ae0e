#include "platform/FileAppend.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quorix::platform {

bool appendDurably(const QString& path, const QByteArray& bytes, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        error = qt_error_string(errno);
        return false;
    }
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        next += written;
        left -= written;
    }
    while (failure == 0 && ::fsync(fd) != 0) {
        if (errno != EINTR)
            failure = errno;
    }
    ::close(fd);
    if (failure != 0) {
        error = qt_error_string(failure);
        return false;
    }
    return true;
}

} // namespace quorix::platform
