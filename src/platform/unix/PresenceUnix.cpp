#include "platform/Presence.h"

#include "platform/unix/DBusCall.h"
#include "platform/unix/X11Connection.h"

#include <QDBusObjectPath>
#include <QVariantMap>

#include <cstdlib>
#include <limits>
#include <utility>

#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace quorix::platform {
namespace {

using std::chrono::milliseconds;

enum class IdleBackend { None, X11, MutterIdleMonitor, FreedesktopScreenSaver };
enum class LockBackend { None, FreedesktopScreenSaver, GnomeScreenSaver, Logind };

const DBusTarget mutterIdleMonitor{QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                   QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                   QStringLiteral("org.gnome.Mutter.IdleMonitor")};
const DBusTarget freedesktopScreenSaver{QStringLiteral("org.freedesktop.ScreenSaver"),
                                        QStringLiteral("/org/freedesktop/ScreenSaver"),
                                        QStringLiteral("org.freedesktop.ScreenSaver")};
const DBusTarget gnomeScreenSaver{QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                                  QStringLiteral("org.gnome.ScreenSaver")};
const DBusTarget logindManager{QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager")};
const QString logindSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

std::optional<milliseconds> x11IdleTime()
{
    const std::shared_ptr<X11Connection> x11 = X11Connection::current();
    if (!x11 || !x11->hasScreenSaver() || x11->root() == 0)
        return std::nullopt;
    xcb_connection_t* c = x11->handle();
    xcb_generic_error_t* error = nullptr;
    xcb_screensaver_query_info_reply_t* info =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, x11->root()), &error);
    std::free(error);
    if (!info)
        return std::nullopt;
    const milliseconds idle(info->ms_since_user_input);
    std::free(info);
    return idle;
}

std::optional<milliseconds> dbusIdleTime(IdleBackend backend)
{
    const bool mutter = backend == IdleBackend::MutterIdleMonitor;
    const std::optional<QVariant> answer =
        mutter ? callDBus(QDBusConnection::sessionBus(), mutterIdleMonitor, QStringLiteral("GetIdletime"))
               : callDBus(QDBusConnection::sessionBus(), freedesktopScreenSaver, QStringLiteral("GetSessionIdleTime"));
    bool ok = false;
    const qulonglong value = answer ? answer->toULongLong(&ok) : 0;
    if (!ok)
        return std::nullopt;
    // Both answer milliseconds: Mutter by its definition, KDE (the desktop that answers the freedesktop
    // call with a number rather than "not supported") from its idle timer.
    return milliseconds(qint64(qMin<qulonglong>(value, qulonglong(std::numeric_limits<qint64>::max()))));
}

// Lock and unlock as the desktop session announces them; the idle time as the X server or the
// desktop's compositor counts it. Which of them answers is found out once, when made.
class UnixPresenceSource final : public PresenceSource
{
    Q_OBJECT
public:
    explicit UnixPresenceSource(QObject* parent)
        : PresenceSource(parent)
    {
        findIdleBackend();
        findLockBackend();
    }

    bool isAvailable() const override { return _idle != IdleBackend::None || _lock != LockBackend::None; }

    std::optional<milliseconds> idleTime() override
    {
        switch (_idle) {
        case IdleBackend::X11:
            return x11IdleTime();
        case IdleBackend::MutterIdleMonitor:
        case IdleBackend::FreedesktopScreenSaver:
            return dbusIdleTime(_idle);
        case IdleBackend::None:
            break;
        }
        return std::nullopt;
    }

    bool isLocked() override
    {
        if (const std::optional<bool> locked = readLock())
            _locked = *locked;
        // A desktop that does not answer this time keeps the last state it told.
        return _locked;
    }

    QString backendName() const override
    {
        QString idle;
        switch (_idle) {
        case IdleBackend::X11:
            idle = QStringLiteral("X11 screen saver");
            break;
        case IdleBackend::MutterIdleMonitor:
            idle = QStringLiteral("GNOME idle monitor");
            break;
        case IdleBackend::FreedesktopScreenSaver:
            idle = QStringLiteral("freedesktop screen saver");
            break;
        case IdleBackend::None:
            idle = QStringLiteral("no idle time");
            break;
        }
        switch (_lock) {
        case LockBackend::FreedesktopScreenSaver:
            return idle + QStringLiteral(", lock from the freedesktop screen saver");
        case LockBackend::GnomeScreenSaver:
            return idle + QStringLiteral(", lock from the GNOME screen saver");
        case LockBackend::Logind:
            return idle + QStringLiteral(", lock from logind");
        case LockBackend::None:
            break;
        }
        return idle + QStringLiteral(", no lock state");
    }

private slots:
    void screenSaverActiveChanged(bool active) { tellLock(active); }

    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        const auto hint = changed.constFind(QStringLiteral("LockedHint"));
        if (interface == logindSessionInterface && hint != changed.cend())
            tellLock(hint->toBool());
    }

private:
    void findIdleBackend()
    {
        // XWayland's screen saver counts only the input that reaches X clients, so on Wayland the
        // compositor is asked first and the X server only when no compositor interface answers.
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                             qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
        if (!wayland && x11IdleTime()) {
            _idle = IdleBackend::X11;
            return;
        }
        for (const IdleBackend candidate : {IdleBackend::MutterIdleMonitor, IdleBackend::FreedesktopScreenSaver}) {
            if (dbusIdleTime(candidate)) {
                _idle = candidate;
                return;
            }
        }
        if (wayland && x11IdleTime())
            _idle = IdleBackend::X11;
    }

    void findLockBackend()
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        for (const auto& [backend, target] : {std::pair{LockBackend::FreedesktopScreenSaver, freedesktopScreenSaver},
                                              std::pair{LockBackend::GnomeScreenSaver, gnomeScreenSaver}}) {
            const std::optional<QVariant> active = callDBus(session, target, QStringLiteral("GetActive"));
            if (active && active->userType() == QMetaType::Bool) {
                _lock = backend;
                _locked = active->toBool();
                session.connect(target.service, target.path, target.interface, QStringLiteral("ActiveChanged"), this,
                                SLOT(screenSaverActiveChanged(bool)));
                return;
            }
        }

        QDBusConnection system = QDBusConnection::systemBus();
        _logindSession = findLogindSession(system);
        if (_logindSession.isEmpty())
            return;
        const std::optional<QVariant> hint = readDBusProperty(
            system, {logindManager.service, _logindSession, logindSessionInterface}, QStringLiteral("LockedHint"));
        if (!hint)
            return;
        _lock = LockBackend::Logind;
        _locked = hint->toBool();
        system.connect(logindManager.service, _logindSession, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), this,
                       SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }

    // The logind session this process belongs to; a process started outside of one (a user service)
    // finds it through the session id its environment names.
    static QString findLogindSession(const QDBusConnection& system)
    {
        std::optional<QVariant> path =
            callDBus(system, logindManager, QStringLiteral("GetSessionByPID"), {uint(::getpid())});
        const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
        if (!path && !sessionId.isEmpty())
            path = callDBus(system, logindManager, QStringLiteral("GetSession"), {sessionId});
        if (!path)
            return {};
        return path->value<QDBusObjectPath>().path();
    }

    std::optional<bool> readLock() const
    {
        switch (_lock) {
        case LockBackend::FreedesktopScreenSaver:
        case LockBackend::GnomeScreenSaver: {
            const DBusTarget& target =
                _lock == LockBackend::FreedesktopScreenSaver ? freedesktopScreenSaver : gnomeScreenSaver;
            if (const std::optional<QVariant> active =
                    callDBus(QDBusConnection::sessionBus(), target, QStringLiteral("GetActive")))
                return active->toBool();
            return std::nullopt;
        }
        case LockBackend::Logind:
            if (const std::optional<QVariant> hint = readDBusProperty(
                    QDBusConnection::systemBus(), {logindManager.service, _logindSession, logindSessionInterface},
                    QStringLiteral("LockedHint")))
                return hint->toBool();
            return std::nullopt;
        case LockBackend::None:
            break;
        }
        return std::nullopt;
    }

    void tellLock(bool locked)
    {
        if (locked == _locked)
            return;
        _locked = locked;
        emit lockChanged(locked);
    }

    IdleBackend _idle = IdleBackend::None;
    LockBackend _lock = LockBackend::None;
    QString _logindSession;
    bool _locked = false;
};

} // namespace

std::unique_ptr<PresenceSource> makePresenceSource(QObject* parent)
{
    return std::make_unique<UnixPresenceSource>(parent);
}

} // namespace quorix::platform

#include "PresenceUnix.moc"
