#include "platform/Presence.h"

#include <QDBusConnection>

namespace quorix::platform {
namespace {

// logind tells PrepareForSleep(true) before the machine suspends or hibernates and
// PrepareForSleep(false) once it is back. Without the system bus (a container) nothing is told.
class UnixSleepWatch final : public SleepWatch
{
    Q_OBJECT
public:
    explicit UnixSleepWatch(QObject* parent)
        : SleepWatch(parent)
    {
        QDBusConnection system = QDBusConnection::systemBus();
        if (system.isConnected())
            system.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                           SLOT(prepareForSleep(bool)));
    }

private slots:
    void prepareForSleep(bool starting)
    {
        if (starting)
            emit aboutToSleep();
        else
            emit resumed();
    }
};

} // namespace

std::unique_ptr<SleepWatch> makeSleepWatch(QObject* parent)
{
    return std::make_unique<UnixSleepWatch>(parent);
}

} // namespace quorix::platform

#include "SleepWatchUnix.moc"
