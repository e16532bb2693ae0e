#include "platform/FileReplace.h"

#include "platform/unix/Descriptors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quorix::platform {

bool replaceFile(const QString& written, const QString& target, QString& error)
{
    const QByteArray from = QFile::encodeName(written);
    const QByteArray to = QFile::encodeName(target);
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = qt_error_string(errno);
        return false;
    }
    // The content reaches the disk before the name does, so a power loss cannot leave the name on an
    // empty or partly written file.
    const int syncError = syncToDisk(fd);
    ::close(fd);
    if (syncError != 0) {
        error = qt_error_string(syncError);
        return false;
    }
    if (std::rename(from.constData(), to.constData()) != 0) {
        error = qt_error_string(errno);
        return false;
    }
    // The new name lives in the folder: until the folder reaches the disk, a power loss may bring back
    // the old file. The file is in place either way, so a folder that cannot be synced (some file
    // systems refuse) is no failure.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    if (const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        syncToDisk(folderFd);
        ::close(folderFd);
    }
    return true;
}

} // namespace quorix::platform
