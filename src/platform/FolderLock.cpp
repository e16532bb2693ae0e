#include "platform/InstanceLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSet>
#include <QSysInfo>

namespace quorix::platform {
namespace {

// The lock files this process holds: a lock file naming this process's id that is not among them was
// left by an earlier process that had the same id (before a restart, in another container).
QMutex heldMutex;
QSet<QString> heldPaths;

class FolderLock final : public InstanceLock
{
public:
    FolderLock(QString folder, QString name)
        : _folder(std::move(folder))
        , _name(std::move(name))
    {
    }

    ~FolderLock() override
    {
        if (_held) {
            QMutexLocker locker(&heldMutex);
            heldPaths.remove(_path);
        }
    }

    Result tryAcquire() override
    {
        if (_folder.isEmpty()) {
            _error = QStringLiteral("there is no folder to hold the lock");
            return Result::Failed;
        }
        _path = _folder + u'/' + _name + QStringLiteral(".lock");
        _lock = std::make_unique<QLockFile>(_path);
        // Held for the whole run, so age alone means nothing: QLockFile recovers the lock of a holder on
        // this machine that no longer runs; the other cases are told apart below.
        _lock->setStaleLockTime(0);
        Result result = attempt();
        if (result == Result::HeldElsewhere) {
            if (isStale()) {
                _lock->removeStaleLockFile();
                result = attempt();
            } else if (_foreignHolder) {
                result = Result::Failed;
            }
        }
        return result;
    }

    QString errorString() const override { return _error; }

    void refresh() override
    {
        // Opened for reading only (the lock holds it open for writing, which Windows does not share): the
        // time is set through it where the system allows that to the file's owner. Only a lock another
        // machine may see needs it, and the Windows lock stays in a local folder.
        if (!_held)
            return;
        QFile file(_path);
        if (file.open(QIODevice::ReadOnly))
            file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    }

private:
    Result attempt()
    {
        if (_lock->tryLock(0)) {
            _held = true;
            QMutexLocker locker(&heldMutex);
            heldPaths.insert(_path);
            return Result::Acquired;
        }
        const QString where = QDir::toNativeSeparators(_folder);
        switch (_lock->error()) {
        case QLockFile::LockFailedError:
            return Result::HeldElsewhere;
        case QLockFile::PermissionError:
            _error = QStringLiteral("no permission to create the lock file in ") + where;
            return Result::Failed;
        default:
            _error = QStringLiteral("the lock file in ") + where + QStringLiteral(" cannot be created");
            return Result::Failed;
        }
    }

    // A lock QLockFile takes for held that nobody holds: our own process id that this process does not
    // hold, or another machine's lock its holder stopped refreshing (killed at log-off, the folder roaming
    // or shared over the network). Another machine's fresh lock sets the error: its holder cannot be
    // reached, and the caller runs anyway.
    bool isStale()
    {
        qint64 pid = 0;
        QString host;
        QString application;
        if (!_lock->getLockInfo(&pid, &host, &application))
            return false;
        const bool here = host.isEmpty() || host == QSysInfo::machineHostName();
        if (here) {
            if (pid != QCoreApplication::applicationPid())
                return false;
            QMutexLocker locker(&heldMutex);
            return !heldPaths.contains(_path);
        }
        const QDateTime touched = QFileInfo(_path).lastModified();
        const qint64 age = touched.isValid() ? touched.secsTo(QDateTime::currentDateTime()) : 0;
        const qint64 staleAfter = std::chrono::duration_cast<std::chrono::seconds>(kForeignLockStale).count();
        if (age > staleAfter || age < -staleAfter)
            return true;
        _foreignHolder = true;
        _error = QStringLiteral("a copy on the machine %1 holds the lock in %2, refreshed %3 s ago; a copy on "
                                "another machine cannot be reached")
                     .arg(host, QDir::toNativeSeparators(_folder))
                     .arg(age);
        return false;
    }

    QString _folder;
    QString _name;
    QString _path;
    QString _error;
    bool _held = false;
    bool _foreignHolder = false;
    std::unique_ptr<QLockFile> _lock;
};

} // namespace

std::unique_ptr<InstanceLock> makeFolderLock(const QString& folder, const QString& name)
{
    return std::make_unique<FolderLock>(folder, name);
}

} // namespace quorix::platform
