#include "app/SingleInstance.h"

#include "app/AppLog.h"
#include "app/HandOver.h"
#include "common/Log.h"
#include "platform/InstanceLock.h"

namespace quorix {

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_lock(platform::makeInstanceLock(m_name))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim()
{
    switch (m_lock->tryAcquire()) {
    case platform::InstanceLock::Result::HeldElsewhere:
        return Claim::Second;
    case platform::InstanceLock::Result::Failed:
        qCWarning(lcApp, "Cannot tell whether another copy of the program runs (%s); starting anyway",
                  qUtf8Printable(m_lock->errorString()));
        break;
    case platform::InstanceLock::Result::Acquired:
        break;
    }

    m_listener = new HandOverListener(this);
    connect(m_listener, &HandOverListener::activationRequested, this, &SingleInstance::activationRequested);
    const QString pipeName = platform::instancePipeName(m_name);
    if (m_listener->listen(pipeName)) {
        qCInfo(lcApp, "Listening for other copies of the program on %s", qUtf8Printable(m_listener->fullServerName()));
    } else {
        logLine(QStringLiteral("Failed to create the single-instance pipe ") + m_name + QStringLiteral(": ") +
                m_listener->errorString() +
                QStringLiteral(". Another copy of the program cannot bring this one to the front."));
    }
    return Claim::First;
}

void SingleInstance::handOver()
{
    if (!m_sender) {
        m_sender = new HandOverSender(this);
        connect(m_sender, &HandOverSender::finished, this, &SingleInstance::handOverFinished);
    }
    m_sender->send(platform::instancePipeName(m_name));
}

} // namespace quorix
