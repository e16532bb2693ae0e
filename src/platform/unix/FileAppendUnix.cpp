#include "platform/FileAppend.h"

#include "platform/unix/Descriptors.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorix::platform {

bool appendDurably(const QString& path, const QByteArray& bytes, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO in the file's place would otherwise hold the open until a reader came.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = qt_error_string(errno);
        return false;
    }
    // Only a regular file is appended to, checked on what was opened.
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = QStringLiteral("not a regular file");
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
