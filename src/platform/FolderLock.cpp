#include "platform/InstanceLock.h"

#include <QDir>
#include <QLockFile>

namespace quorix::platform {
namespace {

class FolderLock final : public InstanceLock
{
public:
    FolderLock(QString folder, QString name)
        : _folder(std::move(folder))
        , _name(std::move(name))
    {
    }

    Result tryAcquire() override
    {
        if (_folder.isEmpty()) {
            _error = QStringLiteral("there is no folder to hold the lock");
            return Result::Failed;
        }
        const QString where = QDir::toNativeSeparators(_folder);
        _lock = std::make_unique<QLockFile>(_folder + u'/' + _name + QStringLiteral(".lock"));
        // Held for the whole run, so age means nothing: only a holder that no longer runs makes it stale.
        _lock->setStaleLockTime(0);
        if (_lock->tryLock(0))
            return Result::Acquired;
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

    QString errorString() const override { return _error; }

private:
    QString _folder;
    QString _name;
    QString _error;
    std::unique_ptr<QLockFile> _lock;
};

} // namespace

std::unique_ptr<InstanceLock> makeFolderLock(const QString& folder, const QString& name)
{
    return std::make_unique<FolderLock>(folder, name);
}

} // namespace quorix::platform
