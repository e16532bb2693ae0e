#include "platform/Presence.h"

#include "platform/unix/DBusCall.h"
#include "platform/unix/PowerSupply.h"
#include "platform/unix/X11Connection.h"

#include <QDBusObjectPath>
#include <QPointer>
#include <QVariantMap>

#include <cstdlib>
#include <utility>

#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace quorix::platform {
namespace {

std::optional<std::chrono::milliseconds> x11IdleTime()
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
    const std::optional<std::chrono::milliseconds> idle = checkedIdleTime(qint64(info->ms_since_user_input));
    std::free(info);
    return idle;
}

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
const DBusTarget upower{QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
                        QStringLiteral("org.freedesktop.UPower")};
const QString logindSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// A lock state as the screen savers and logind answer it: a boolean, nothing else.
std::optional<bool> lockFromDBus(const DBusReply& reply)
{
    if (!reply.value || reply.value->userType() != QMetaType::Bool)
        return std::nullopt;
    return reply.value->toBool();
}

// What the desktop answered while the backends were found out.
struct Findings
{
    bool x11Idle = false;
    bool mutterIdle = false;
    bool freedesktopIdle = false;
    std::optional<bool> freedesktopActive;
    std::optional<bool> gnomeActive;
    QString logindSession;
    std::optional<bool> logindLocked;
};

// The two halves of a power reading: whether /sys lists a battery that powers the machine (on the
// worker), and UPower's word (over D-Bus).
struct PowerParts
{
    bool sysfsIn = false;
    bool hasBattery = false;
    bool upowerIn = false;
    bool upowerAnswered = false;
    std::optional<bool> onBattery;
};

// What the desktop announces over D-Bus, taken in on the reader's worker thread (where the subscriptions
// are made, since subscribing to a named service waits for the bus) and passed on to the reader by
// queued signals. The reader owns none of it: it lives and goes with the worker, so a subscription made
// late, or a signal that comes while the reader goes, never reaches a reader that is gone.
class DBusRelay final : public QObject
{
    Q_OBJECT
signals:
    void sleepTold(bool asleep);
    void lockTold(bool locked);

public slots:
    void prepareForSleep(bool starting) { emit sleepTold(starting); }

    void screenSaverActiveChanged(bool active) { emit lockTold(active); }

    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        const auto hint = changed.constFind(QStringLiteral("LockedHint"));
        if (interface == logindSessionInterface && hint != changed.cend())
            emit lockTold(hint->toBool());
    }
};

// Lock and unlock as the desktop session announces them; the idle time as the X server or the
// desktop's compositor counts it. Which of them answers is found out once, when made, without waiting:
// the bus connections and the X server on the worker, the desktop's services by asynchronous calls.
class UnixMachineReader final : public MachineReader
{
    Q_OBJECT
public:
    explicit UnixMachineReader(QObject* parent)
        : MachineReader(parent)
        , _relay(new DBusRelay)
    {
        connect(_relay, &DBusRelay::sleepTold, this, [this](bool asleep) { tellSleep(asleep); }, Qt::QueuedConnection);
        connect(_relay, &DBusRelay::lockTold, this, [this](bool locked) { tellLock(locked); }, Qt::QueuedConnection);
        moveToWorker(_relay);
        // Connecting to a bus, subscribing to a signal of a named service (Qt asks the bus for the
        // name's owner, waiting) and connecting to the X server all wait: the worker does them.
        runOnWorker(
            [relay = _relay] {
                MachineReading found;
                QDBusConnection::sessionBus();
                QDBusConnection system = QDBusConnection::systemBus();
                if (system.isConnected())
                    system.connect(logindManager.service, logindManager.path, logindManager.interface,
                                   QStringLiteral("PrepareForSleep"), relay, SLOT(prepareForSleep(bool)));
                found.idle = x11IdleTime();
                return found;
            },
            [this](const MachineReading& found) {
                _findings.x11Idle = found.idle.has_value();
                askDesktop();
            });
    }

    // The worker goes first: nothing of it reaches this reader once its own part is gone.
    ~UnixMachineReader() override { stopWorker(); }

    bool isAvailable() const override
    {
        return !isFoundOut() || _idle != IdleBackend::None || _lock != LockBackend::None;
    }

    QString backendName() const override
    {
        if (!isFoundOut())
            return QStringLiteral("not found out yet");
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

    void read(const MachineQuestion& question, Answer answer) override
    {
        auto* round = new ReadingRound(std::move(answer), kWorkerPatience, this);
        const MachineSources asked = question.sources;
        if (!isFoundOut()) {
            round->cannotRead(asked);
            round->start();
            return;
        }
        std::shared_ptr<PowerParts> power;
        if (asked & MachineSource::Power) {
            if (isWorkerBusy() || _powerOut) {
                round->cannotRead(MachineSource::Power);
            } else {
                power = std::make_shared<PowerParts>();
                round->expect(MachineSource::Power);
                readUPower(*round, power);
            }
        }
        readOnWorker(question, *round, power);
        if (asked & MachineSource::Idle)
            readIdle(*round);
        if (asked & MachineSource::Lock)
            readLock(*round);
        round->start();
    }

private:
    // The blocking part of a reading: the X server, /sys and /proc.
    void readOnWorker(const MachineQuestion& question, ReadingRound& round, const std::shared_ptr<PowerParts>& parts)
    {
        MachineSources there = question.sources & (MachineSource::FullScreen | MachineSource::Programs);
        if (_idle == IdleBackend::X11)
            there |= question.sources & MachineSource::Idle;
        // The battery's presence is read there, UPower's word here; the power answer joins them.
        const bool power = parts != nullptr;
        if (!there && !power)
            return;
        if (isWorkerBusy()) {
            round.cannotRead(there);
            return;
        }
        round.expect(there);
        QPointer<ReadingRound> target(&round);
        runOnWorker(
            [there, power, programs = question.programs] {
                MachineReading reading;
                if (there & MachineSource::Idle) {
                    reading.idle = x11IdleTime();
                    if (!reading.idle)
                        reading.unreadable |= MachineSource::Idle;
                }
                if (there & MachineSource::FullScreen)
                    reading.fullScreen = isFullScreenProgramInFront();
                if (there & MachineSource::Programs)
                    reading.runningPrograms = runningListedPrograms(programs);
                // Here "has a battery that powers the machine", joined with UPower's answer below.
                if (power && hasSystemBattery(QStringLiteral("/")))
                    reading.onBattery = true;
                return reading;
            },
            [there, parts, target](const MachineReading& reading) {
                if (!target)
                    return;
                target->answer(there, reading);
                if (parts) {
                    parts->hasBattery = reading.onBattery.has_value();
                    parts->sysfsIn = true;
                    answerPower(*target, *parts);
                }
            });
    }

    void readIdle(ReadingRound& round)
    {
        if (_idle != IdleBackend::MutterIdleMonitor && _idle != IdleBackend::FreedesktopScreenSaver) {
            if (_idle == IdleBackend::None) {
                // Nothing tells it here: answered as "no idle time", not as "cannot read".
                round.answer(MachineSource::Idle, {});
            }
            return;
        }
        if (_idleOut) {
            round.cannotRead(MachineSource::Idle);
            return;
        }
        _idleOut = true;
        round.expect(MachineSource::Idle);
        const bool mutter = _idle == IdleBackend::MutterIdleMonitor;
        QPointer<ReadingRound> target(&round);
        callDBus(QDBusConnection::sessionBus(), mutter ? mutterIdleMonitor : freedesktopScreenSaver,
                 mutter ? QStringLiteral("GetIdletime") : QStringLiteral("GetSessionIdleTime"), {}, kCallPatience, this,
                 [this, target](const DBusReply& reply) {
                     _idleOut = false;
                     if (!target)
                         return;
                     MachineReading reading;
                     // Both answer milliseconds: Mutter by its definition, KDE (the desktop that answers the
                     // freedesktop call with a number rather than "not supported") from its idle timer.
                     reading.idle = reply.value ? idleTimeFromDBus(*reply.value) : std::nullopt;
                     if (!reading.idle)
                         reading.unreadable = MachineSource::Idle;
                     target->answer(MachineSource::Idle, reading);
                 });
    }

    void readLock(ReadingRound& round)
    {
        if (_lock == LockBackend::None) {
            round.answer(MachineSource::Lock, {}); // nothing tells: never locked
            return;
        }
        if (_lockOut) {
            round.cannotRead(MachineSource::Lock);
            return;
        }
        _lockOut = true;
        round.expect(MachineSource::Lock);
        QPointer<ReadingRound> target(&round);
        const auto told = [this, target](const DBusReply& reply) {
            _lockOut = false;
            if (!target)
                return;
            MachineReading reading;
            if (const std::optional<bool> locked = lockFromDBus(reply))
                reading.locked = *locked;
            else
                reading.unreadable = MachineSource::Lock;
            target->answer(MachineSource::Lock, reading);
        };
        if (_lock == LockBackend::Logind) {
            readDBusProperty(QDBusConnection::systemBus(),
                             {logindManager.service, _logindSession, logindSessionInterface},
                             QStringLiteral("LockedHint"), kCallPatience, this, told);
            return;
        }
        callDBus(QDBusConnection::sessionBus(),
                 _lock == LockBackend::FreedesktopScreenSaver ? freedesktopScreenSaver : gnomeScreenSaver,
                 QStringLiteral("GetActive"), {}, kCallPatience, this, told);
    }

    void readUPower(ReadingRound& round, const std::shared_ptr<PowerParts>& parts)
    {
        _powerOut = true;
        QPointer<ReadingRound> target(&round);
        readDBusProperty(QDBusConnection::systemBus(), upower, QStringLiteral("OnBattery"), kCallPatience, this,
                         [this, parts, target](const DBusReply& reply) {
                             _powerOut = false;
                             parts->upowerIn = true;
                             parts->upowerAnswered = reply.answered;
                             if (reply.value && reply.value->userType() == QMetaType::Bool)
                                 parts->onBattery = reply.value->toBool();
                             if (target)
                                 answerPower(*target, *parts);
                         });
    }

    // A desktop machine has no battery, whatever UPower says about its UPS or its mouse; with one,
    // UPower tells (an absent UPower tells nothing; one that does not answer in time: cannot read).
    static void answerPower(ReadingRound& round, const PowerParts& parts)
    {
        if (!parts.sysfsIn || !parts.upowerIn)
            return;
        MachineReading reading;
        if (parts.hasBattery) {
            reading.onBattery = parts.onBattery;
            if (!parts.upowerAnswered)
                reading.unreadable = MachineSource::Power;
        }
        round.answer(MachineSource::Power, reading);
    }

    // Finding out, on the GUI thread: every candidate is asked at once, and the choice is made when
    // all have answered (each within kCallPatience; logind's session takes up to three calls).
    void askDesktop()
    {
        QDBusConnection session = QDBusConnection::sessionBus();
        QDBusConnection system = QDBusConnection::systemBus();
        _asking = 5;
        const auto settle = [this] {
            if (--_asking == 0)
                decide();
        };
        callDBus(session, mutterIdleMonitor, QStringLiteral("GetIdletime"), {}, kCallPatience, this,
                 [this, settle](const DBusReply& reply) {
                     // An answer with a value is an idle monitor, even one whose value is out of
                     // bounds this time: each reading checks its own.
                     _findings.mutterIdle = reply.value.has_value();
                     settle();
                 });
        callDBus(session, freedesktopScreenSaver, QStringLiteral("GetSessionIdleTime"), {}, kCallPatience, this,
                 [this, settle](const DBusReply& reply) {
                     _findings.freedesktopIdle = reply.value.has_value();
                     settle();
                 });
        callDBus(session, freedesktopScreenSaver, QStringLiteral("GetActive"), {}, kCallPatience, this,
                 [this, settle](const DBusReply& reply) {
                     _findings.freedesktopActive = lockFromDBus(reply);
                     settle();
                 });
        callDBus(session, gnomeScreenSaver, QStringLiteral("GetActive"), {}, kCallPatience, this,
                 [this, settle](const DBusReply& reply) {
                     _findings.gnomeActive = lockFromDBus(reply);
                     settle();
                 });
        // The logind session this process belongs to; a process started outside of one (a user
        // service) finds it through the session id its environment names.
        const auto lockedHint = [this, settle, system](const DBusReply& reply) {
            if (!reply.value) {
                settle();
                return;
            }
            _findings.logindSession = reply.value->value<QDBusObjectPath>().path();
            readDBusProperty(system, {logindManager.service, _findings.logindSession, logindSessionInterface},
                             QStringLiteral("LockedHint"), kCallPatience, this,
                             [this, settle](const DBusReply& hint) {
                                 _findings.logindLocked = lockFromDBus(hint);
                                 settle();
                             });
        };
        callDBus(system, logindManager, QStringLiteral("GetSessionByPID"), {uint(::getpid())}, kCallPatience, this,
                 [this, system, lockedHint](const DBusReply& reply) {
                     const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
                     if (reply.value || sessionId.isEmpty()) {
                         lockedHint(reply);
                         return;
                     }
                     callDBus(system, logindManager, QStringLiteral("GetSession"), {sessionId}, kCallPatience, this,
                              lockedHint);
                 });
    }

    void decide()
    {
        // XWayland's screen saver counts only the input that reaches X clients, so on Wayland the
        // compositor is asked first and the X server only when no compositor interface answers.
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                             qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
        if (!wayland && _findings.x11Idle)
            _idle = IdleBackend::X11;
        else if (_findings.mutterIdle)
            _idle = IdleBackend::MutterIdleMonitor;
        else if (_findings.freedesktopIdle)
            _idle = IdleBackend::FreedesktopScreenSaver;
        else if (_findings.x11Idle)
            _idle = IdleBackend::X11;

        QString service, path, interface, member;
        const char* slot = SLOT(screenSaverActiveChanged(bool));
        bool system = false;
        if (_findings.freedesktopActive) {
            _lock = LockBackend::FreedesktopScreenSaver;
            service = freedesktopScreenSaver.service;
            path = freedesktopScreenSaver.path;
            interface = freedesktopScreenSaver.interface;
            member = QStringLiteral("ActiveChanged");
        } else if (_findings.gnomeActive) {
            _lock = LockBackend::GnomeScreenSaver;
            service = gnomeScreenSaver.service;
            path = gnomeScreenSaver.path;
            interface = gnomeScreenSaver.interface;
            member = QStringLiteral("ActiveChanged");
        } else if (_findings.logindLocked) {
            _lock = LockBackend::Logind;
            _logindSession = _findings.logindSession;
            service = logindManager.service;
            path = _logindSession;
            interface = QStringLiteral("org.freedesktop.DBus.Properties");
            member = QStringLiteral("PropertiesChanged");
            slot = SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList));
            system = true;
        }
        if (_lock == LockBackend::None) {
            setFoundOut();
            return;
        }
        // Subscribing asks the bus for the service's owner and waits for it: on the worker, too.
        const bool subscribing = runOnWorker(
            [relay = _relay, service, path, interface, member, slot, system] {
                QDBusConnection bus = system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
                bus.connect(service, path, interface, member, relay, slot);
                return MachineReading();
            },
            [this](const MachineReading&) { setFoundOut(); });
        if (!subscribing)
            setFoundOut();
    }

    // Lives on the worker, and goes with it (MachineReader::moveToWorker).
    DBusRelay* const _relay;
    IdleBackend _idle = IdleBackend::None;
    LockBackend _lock = LockBackend::None;
    QString _logindSession;
    Findings _findings;
    int _asking = 0;
    // The questions still out, each asked again only once answered (or timed out by D-Bus).
    bool _idleOut = false;
    bool _lockOut = false;
    bool _powerOut = false;
};

} // namespace

std::unique_ptr<MachineReader> makeMachineReader(QObject* parent)
{
    return std::make_unique<UnixMachineReader>(parent);
}

} // namespace quorix::platform

#include "PresenceUnix.moc"
