#include "platform/InstanceLock.h"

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

void allowPeerToActivate(qintptr) {}

} // namespace quorix::platform
