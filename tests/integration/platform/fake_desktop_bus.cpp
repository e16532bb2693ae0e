// The desktop's D-Bus services as far as the presence readers ask them, on a bus of the test's own:
// usage: quorix_fake_desktop_bus <bus address> [--idle-monitor MS] [--idle-monitor-type t|x|s]
//        [--screensaver-idle MS] [--screensaver-active 0|1] [--logind-locked 0|1] [--upower-on-battery 0|1]
//        [--delay MS]
// The idle monitor answers as D-Bus type t (uint64, as Mutter does), x (int64, so -5 can be told) or s
// (a string: a wrong answer). --delay holds every answer back that long (-1: no answer at all).
// Counts the calls it is asked: org.quorix.Test.Calls on /org/freedesktop/login1 answers at once (whatever
// the delay) with the number of other calls since the last time it was asked; the calls a client made
// before it have come by then, as the bus keeps one client's messages in order.
// Prints "ready" once it owns its names. Reads commands from standard input, one a line:
//   lock 0|1       the screen saver's ActiveChanged, or logind's PropertiesChanged with LockedHint
//   sleep 0|1      logind's PrepareForSleep
//   delay MS       from now on answers come MS late (-1: never; 0: at once)
//   lock-storm N   N lock signals as fast as they go, locked and unlocked in turn (locked first)
//   sleep-storm N  N pairs of PrepareForSleep(true) and PrepareForSleep(false)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <optional>
#include <utility>

#include <unistd.h>

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

struct Answers
{
    std::optional<qlonglong> idleMonitor;
    char idleMonitorType = 't';
    std::optional<uint> screenSaverIdle;
    std::optional<bool> screenSaverActive;
    std::optional<bool> logindLocked;
    std::optional<bool> upowerOnBattery;
};

class FakeDesktop final : public QDBusVirtualObject
{
public:
    explicit FakeDesktop(Answers answers)
        : _answers(answers)
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const QString interface = message.interface();
        if (interface == QLatin1String("org.quorix.Test") && member == QLatin1String("Calls")) {
            connection.send(message.createReply(std::exchange(_calls, 0)));
            return true;
        }
        ++_calls;
        std::optional<QVariant> answer;
        if (interface == QLatin1String("org.gnome.Mutter.IdleMonitor") && member == QLatin1String("GetIdletime") &&
            _answers.idleMonitor)
            answer = _answers.idleMonitorType == 'x'   ? QVariant::fromValue(*_answers.idleMonitor)
                     : _answers.idleMonitorType == 's' ? QVariant(QString::number(*_answers.idleMonitor))
                                                       : QVariant::fromValue(qulonglong(*_answers.idleMonitor));
        else if (interface == QLatin1String("org.freedesktop.ScreenSaver") &&
                 member == QLatin1String("GetSessionIdleTime") && _answers.screenSaverIdle)
            answer = QVariant::fromValue(*_answers.screenSaverIdle);
        else if (interface == QLatin1String("org.freedesktop.ScreenSaver") && member == QLatin1String("GetActive") &&
                 _answers.screenSaverActive)
            answer = *_answers.screenSaverActive;
        else if (interface == QLatin1String("org.freedesktop.login1.Manager") &&
                 member == QLatin1String("GetSessionByPID") && _answers.logindLocked)
            answer = QVariant::fromValue(QDBusObjectPath(sessionPath));
        else if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            const QStringList what{message.arguments().value(0).toString(), message.arguments().value(1).toString()};
            if (what == QStringList{QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("LockedHint")} &&
                message.path() == sessionPath && _answers.logindLocked)
                answer = QVariant::fromValue(QDBusVariant(*_answers.logindLocked));
            else if (what == QStringList{QStringLiteral("org.freedesktop.UPower"), QStringLiteral("OnBattery")} &&
                     _answers.upowerOnBattery)
                answer = QVariant::fromValue(QDBusVariant(*_answers.upowerOnBattery));
        }
        const QDBusMessage reply = answer ? message.createReply(*answer)
                                          : message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here"));
        if (_delayMs < 0)
            return true; // asked, and never answered
        if (_delayMs == 0) {
            connection.send(reply);
            return true;
        }
        QTimer::singleShot(_delayMs, this, [connection, reply] { connection.send(reply); });
        return true;
    }

    void setDelay(int ms) { _delayMs = ms; }

    void setLocked(bool locked)
    {
        if (_answers.screenSaverActive)
            _answers.screenSaverActive = locked;
        if (_answers.logindLocked)
            _answers.logindLocked = locked;
    }

private:
    Answers _answers;
    int _delayMs = 0;
    int _calls = 0; // on the bus's thread only, as handleMessage
};

bool flag(const QString& text)
{
    return text == QLatin1String("1");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: quorix_fake_desktop_bus <bus address> [options]\n");
        return 2;
    }
    Answers answers;
    int delayMs = 0;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const QString& value = args[i + 1];
        if (option == QLatin1String("--idle-monitor"))
            answers.idleMonitor = value.toLongLong();
        else if (option == QLatin1String("--idle-monitor-type"))
            answers.idleMonitorType = value.isEmpty() ? 't' : char(value.at(0).unicode());
        else if (option == QLatin1String("--delay"))
            delayMs = value.toInt();
        else if (option == QLatin1String("--screensaver-idle"))
            answers.screenSaverIdle = value.toUInt();
        else if (option == QLatin1String("--screensaver-active"))
            answers.screenSaverActive = flag(value);
        else if (option == QLatin1String("--logind-locked"))
            answers.logindLocked = flag(value);
        else if (option == QLatin1String("--upower-on-battery"))
            answers.upowerOnBattery = flag(value);
    }

    QDBusConnection bus = QDBusConnection::connectToBus(args[1], QStringLiteral("fake"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no bus at %s\n", qPrintable(args[1]));
        return 1;
    }
    FakeDesktop desktop(answers);
    desktop.setDelay(delayMs);
    const auto offer = [&](bool wanted, const QString& service, const QString& path) {
        if (!wanted)
            return true;
        return bus.registerVirtualObject(path, &desktop, QDBusConnection::SubPath) && bus.registerService(service);
    };
    const bool ready =
        offer(answers.idleMonitor.has_value(), QStringLiteral("org.gnome.Mutter.IdleMonitor"),
              QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core")) &&
        offer(answers.screenSaverIdle || answers.screenSaverActive, QStringLiteral("org.freedesktop.ScreenSaver"),
              QStringLiteral("/org/freedesktop/ScreenSaver")) &&
        offer(true, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1")) &&
        offer(answers.upowerOnBattery.has_value(), QStringLiteral("org.freedesktop.UPower"),
              QStringLiteral("/org/freedesktop/UPower"));
    if (!ready) {
        std::fprintf(stderr, "cannot take the names: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            app.quit();
            return;
        }
        const QList<QByteArray> words = QByteArray(line, got).trimmed().split(' ');
        const bool on = words.value(1) == "1";
        const auto sendLock = [&](bool locked) {
            desktop.setLocked(locked);
            if (answers.screenSaverActive) {
                QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                                 QStringLiteral("org.freedesktop.ScreenSaver"),
                                                                 QStringLiteral("ActiveChanged"));
                bus.send(signal << locked);
            } else {
                QDBusMessage signal =
                    QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("PropertiesChanged"));
                signal << QStringLiteral("org.freedesktop.login1.Session")
                       << QVariantMap{{QStringLiteral("LockedHint"), locked}} << QStringList{};
                bus.send(signal);
            }
        };
        const auto sendSleep = [&](bool starting) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            bus.send(signal << starting);
        };
        const QByteArray command = words.value(0);
        const int count = words.value(1).toInt();
        if (command == "lock") {
            sendLock(on);
        } else if (command == "sleep") {
            sendSleep(on);
        } else if (command == "delay") {
            desktop.setDelay(count);
        } else if (command == "lock-storm") {
            for (int i = 0; i < count; ++i)
                sendLock(i % 2 == 0);
        } else if (command == "sleep-storm") {
            for (int i = 0; i < count; ++i) {
                sendSleep(true);
                sendSleep(false);
            }
        }
        // What was sent is on its way before "done" is told.
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        std::printf("done\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
