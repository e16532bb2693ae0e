#include "app/SingleInstance.h"

#include "app/AppLog.h"
#include "app/HandOver.h"
#include "common/Log.h"
#include "platform/InstanceLock.h"

namespace quorix {

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , _name(std::move(name))
    , _lock(platform::makeInstanceLock(_name))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim()
{
    switch (_lock->tryAcquire()) {
    case platform::InstanceLock::Result::HeldElsewhere:
        return Claim::Second;
    case platform::InstanceLock::Result::Failed:
        qCWarning(lcApp, "Cannot tell whether another copy of the program runs (%s); starting anyway",
                  qUtf8Printable(_lock->errorString()));
        break;
    case platform::InstanceLock::Result::Acquired:
        break;
    }

    _listener = new HandOverListener(this);
    connect(_listener, &HandOverListener::activationRequested, this, &SingleInstance::activationRequested);
    const QString pipeName = platform::instancePipeName(_name);
    if (_listener->listen(pipeName)) {
        qCInfo(lcApp, "Listening for other copies of the program on %s", qUtf8Printable(_listener->fullServerName()));
    } else {
        logLine(QStringLiteral("Failed to create the single-instance pipe ") + _name + QStringLiteral(": ") +
                _listener->errorString() +
                QStringLiteral(". Another copy of the program cannot bring this one to the front."));
    }
    return Claim::First;
}

void SingleInstance::handOver()
{
    if (!_sender) {
        _sender = new HandOverSender(this);
        connect(_sender, &HandOverSender::finished, this, &SingleInstance::handOverFinished);
    }
    _sender->send(platform::instancePipeName(_name));
}

} // namespace quorix
