/*
 * Ties the running instance to the user's runtime folder: the lock is made for that folder, and
 * the socket path is built from the same folder and name. A path read back from a record passes
 * through handOverAddress, and peerIsThisUser checks who holds the other end of a socket. Without
 * a runtime folder, acquiring fails and the pipe name is empty.
 */
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorix::platform {
namespace {

QString runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

class UnixInstanceLock final : public InstanceLock
{
public:
    explicit UnixInstanceLock(QString name)
        : _name(std::move(name))
    {
    }

    Result tryAcquire() override
    {
        const QString folder = runtimeFolder();
        if (folder.isEmpty()) {
            _error = QStringLiteral("there is no per-user runtime folder");
            return Result::Failed;
        }
        // On a repeated call the assignment destroys the previous lock object before the new one
        // is tried.
        _lock = makeFolderLock(folder, _name);
        const Result result = _lock->tryAcquire();
        _error = _lock->errorString();
        return result;
    }

    QString errorString() const override { return _error; }

private:
    QString _name;
    QString _error;
    std::unique_ptr<InstanceLock> _lock;
};

} // namespace

std::unique_ptr<InstanceLock> makeInstanceLock(const QString& name)
{
    return std::make_unique<UnixInstanceLock>(name);
}

QString instancePipeName(const QString& name)
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + name;
}

QString handOverAddress(const QByteArray& recorded, const QString& name)
{
    // For the name "app", "/run/user/1000/app\n" passes once trimmed, while
    // "/run/user/1000/../app" fails because cleaning changes it.
    const QString path = QString::fromUtf8(recorded.trimmed());
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path ||
        QFileInfo(path).fileName() != name)
        return {};
    // The socket's folder must be this user's alone, as the runtime folder is: a folder others can write
    // to could hold anyone's socket under that name.
    struct stat folder{};
    const QByteArray parent = QFile::encodeName(QFileInfo(path).path());
    // lstat does not follow a symbolic link in the folder's place, so such a link is refused. The
    // mask includes the setuid, setgid and sticky bits: 01700 fails as 0755 does.
    if (::lstat(parent.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 07777) != 0700)
        return {};
    return path;
}

bool peerIsThisUser(qintptr socketDescriptor)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof(peer) && peer.uid == ::geteuid();
}

void allowPeerToActivate(qintptr) {}

} // namespace quorix::platform
