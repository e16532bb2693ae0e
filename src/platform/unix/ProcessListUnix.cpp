#include "platform/Presence.h"

#include <QSet>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorix::platform {
namespace {

// The contents of a small file below a folder, at most `limit` bytes; empty when it cannot be read.
QByteArray readSmallFile(int folder, const char* name, qsizetype limit)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes(limit, Qt::Uninitialized);
    ssize_t got = 0;
    do {
        got = ::read(fd, bytes.data(), size_t(limit));
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    bytes.truncate(got > 0 ? qsizetype(got) : 0);
    return bytes;
}

QString lowerName(const QByteArray& name)
{
    return QString::fromUtf8(name).toLower();
}

} // namespace

QStringList runningProgramNames()
{
    QSet<QString> names;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    const uid_t me = ::getuid();
    while (const dirent* entry = ::readdir(proc)) {
        const char* pid = entry->d_name;
        if (pid[0] == '\0' || pid[std::strspn(pid, "0123456789")] != '\0')
            continue;
        // A process that ends while it is read is simply left out.
        const int folder = ::openat(::dirfd(proc), pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            continue;
        struct stat owner = {};
        if (::fstat(folder, &owner) == 0 && owner.st_uid == me) {
            // The kernel cuts comm to 15 bytes, so the executable's own name is read as well where it
            // can be (not for processes that changed their privileges).
            QByteArray comm = readSmallFile(folder, "comm", 64);
            if (comm.endsWith('\n'))
                comm.chop(1);
            if (!comm.isEmpty())
                names.insert(lowerName(comm));
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(folder, "exe", target, sizeof target);
            if (length > 0 && size_t(length) < sizeof target) {
                QByteArray path(target, qsizetype(length));
                // An executable replaced on disk (an update) still runs under its old name.
                if (path.endsWith(" (deleted)"))
                    path.chop(10);
                const QByteArray base = path.mid(path.lastIndexOf('/') + 1);
                if (!base.isEmpty())
                    names.insert(lowerName(base));
            }
        }
        ::close(folder);
    }
    ::closedir(proc);
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    return sorted;
}

} // namespace quorix::platform
