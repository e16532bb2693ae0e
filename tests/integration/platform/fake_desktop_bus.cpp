// The desktop's D-Bus services as far as the presence readers ask them, on a bus of the test's own:
// usage: quorix_fake_desktop_bus <bus address> [--idle-monitor MS] [--screensaver-idle MS]
//        [--screensaver-active 0|1] [--logind-locked 0|1] [--upower-on-battery 0|1]
// Prints "ready" once it owns its names. Reads commands from standard input, one a line:
//   lock 0|1    the screen saver's ActiveChanged, or logind's PropertiesChanged with LockedHint
//   sleep 0|1   logind's PrepareForSleep
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QVariantMap>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

struct Answers
{
    std::optional<qulonglong> idleMonitor;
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
        std::optional<QVariant> answer;
        if (interface == QLatin1String("org.gnome.Mutter.IdleMonitor") && member == QLatin1String("GetIdletime") &&
            _answers.idleMonitor)
            answer = QVariant::fromValue(*_answers.idleMonitor);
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
        if (answer)
            connection.send(message.createReply(*answer));
        else
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
        return true;
    }

    void setLocked(bool locked)
    {
        if (_answers.screenSaverActive)
            _answers.screenSaverActive = locked;
        if (_answers.logindLocked)
            _answers.logindLocked = locked;
    }

private:
    Answers _answers;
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
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const QString& value = args[i + 1];
        if (option == QLatin1String("--idle-monitor"))
            answers.idleMonitor = value.toULongLong();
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
        if (words.value(0) == "lock") {
            desktop.setLocked(on);
            if (answers.screenSaverActive) {
                QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                                 QStringLiteral("org.freedesktop.ScreenSaver"),
                                                                 QStringLiteral("ActiveChanged"));
                bus.send(signal << on);
            } else {
                QDBusMessage signal =
                    QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("PropertiesChanged"));
                signal << QStringLiteral("org.freedesktop.login1.Session")
                       << QVariantMap{{QStringLiteral("LockedHint"), on}} << QStringList{};
                bus.send(signal);
            }
        } else if (words.value(0) == "sleep") {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            bus.send(signal << on);
        }
        std::printf("done\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
