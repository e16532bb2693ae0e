#include "platform/FileAppend.h"

#include "platform/unix/Descriptors.h"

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
    int failure = writeAll(fd, bytes.constData(), bytes.size());
    if (failure == 0)
        failure = syncToDisk(fd);
    ::close(fd);
    if (failure != 0) {
        error = qt_error_string(failure);
        return false;
    }
    return true;
}

} // namespace quorix::platform
