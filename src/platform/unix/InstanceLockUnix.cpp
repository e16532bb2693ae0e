#include "platform/InstanceLock.h"

#include <QLockFile>
#include <QStandardPaths>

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
        _lock = std::make_unique<QLockFile>(folder + u'/' + _name + QStringLiteral(".lock"));
        // Held for the whole run, so age means nothing: only a holder that no longer runs makes it stale.
        _lock->setStaleLockTime(0);
        if (_lock->tryLock(0))
            return Result::Acquired;
        switch (_lock->error()) {
        case QLockFile::LockFailedError:
            return Result::HeldElsewhere;
        case QLockFile::PermissionError:
            _error = QStringLiteral("no permission to create the lock file in ") + folder;
            return Result::Failed;
        default:
            _error = QStringLiteral("the lock file in ") + folder + QStringLiteral(" cannot be created");
            return Result::Failed;
        }
    }

    QString errorString() const override { return _error; }

private:
    QString _name;
    QString _error;
    std::unique_ptr<QLockFile> _lock;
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

void allowPeerToActivate(qintptr) {}

} // namespace quorix::platform
