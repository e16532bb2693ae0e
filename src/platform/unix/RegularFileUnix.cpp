#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorix::platform {

RegularFileRead readRegularFile(const QString& path, qint64 limit)
{
    RegularFileRead result;
    const QByteArray name = QFile::encodeName(path);
    // Looked at first (through links), so that nothing but a regular file is opened at all: opening a
    // device can act on it (a tape rewinds, a modem line hangs up) before any check of the handle.
    struct stat seen = {};
    if (::stat(name.constData(), &seen) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            result.status = RegularFileRead::Status::Missing;
        } else {
            result.status = RegularFileRead::Status::Failed;
            result.error = qt_error_string(error);
        }
        return result;
    }
    if (!S_ISREG(seen.st_mode)) {
        result.status = RegularFileRead::Status::NotRegular;
        return result;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer; O_NOCTTY: a terminal
    // standing in the file's place must not become ours.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            result.status = RegularFileRead::Status::Missing;
        } else if (error == ENXIO || error == ENODEV || error == EISDIR) {
            // A socket, a device without a driver, a folder: none of them is a file.
            result.status = RegularFileRead::Status::NotRegular;
        } else {
            result.status = RegularFileRead::Status::Failed;
            result.error = qt_error_string(error);
        }
        return result;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        result.status = RegularFileRead::Status::Failed;
        result.error = qt_error_string(errno);
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = RegularFileRead::Status::NotRegular;
        ::close(fd);
        return result;
    }
    if (info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) {
        // Swapped between the look and the open: what was looked at is not what was opened; the next
        // read looks again.
        result.status = RegularFileRead::Status::Failed;
        result.error = QStringLiteral("the file was replaced while it was opened");
        ::close(fd);
        return result;
    }
    result.size = static_cast<qint64>(info.st_size);
    if (result.size > limit) {
        result.status = RegularFileRead::Status::TooLarge;
        ::close(fd);
        return result;
    }
    // A regular file never blocks; reading stops at the limit even if the file grows meanwhile.
    result.bytes.reserve(static_cast<qsizetype>(result.size));
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        const qint64 wanted = std::min<qint64>(qint64(chunk.size()), limit + 1 - result.bytes.size());
        if (wanted <= 0) {
            result.status = RegularFileRead::Status::TooLarge;
            result.bytes.clear();
            ::close(fd);
            return result;
        }
        const ssize_t got = ::read(fd, chunk.data(), static_cast<size_t>(wanted));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.status = RegularFileRead::Status::Failed;
            result.error = qt_error_string(errno);
            result.bytes.clear();
            ::close(fd);
            return result;
        }
        if (got == 0)
            break;
        result.bytes.append(chunk.data(), got);
    }
    ::close(fd);
    result.status = RegularFileRead::Status::Read;
    return result;
}

} // namespace quorix::platform
