// What the desktop tells over D-Bus: a private bus daemon serves as both the session and the system
// bus, and a fake desktop (quorix_fake_desktop_bus) answers on it as GNOME, KDE, logind and UPower would.
#include "platform/Presence.h"
#include "platform/unix/PowerSupply.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quorix::platform;
using namespace std::chrono_literals;

class TestPresenceDBus final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void waylandIdleTimeFromTheCompositor_data();
    void waylandIdleTimeFromTheCompositor();
    void lockFromTheScreenSaver();
    void lockFromLogind();
    void batteryFromUPower();
    void sleepAndWakeUpFromLogind();

private:
    bool startDesktop(const QStringList& options);
    bool tell(const QByteArray& command);

    QProcess _bus;
    std::unique_ptr<QProcess> _desktop;
};

void TestPresenceDBus::initTestCase()
{
    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY2(_bus.waitForStarted(), "dbus-daemon does not start (package dbus-daemon)");
    QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine() || _bus.state() != QProcess::Running, 20000);
    const QByteArray address = _bus.readLine().trimmed();
    QVERIFY2(!address.isEmpty(), _bus.readAllStandardError().constData());
    // Read once per process by Qt: set before anything asks a bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
}

void TestPresenceDBus::cleanupTestCase()
{
    _bus.terminate();
    _bus.waitForFinished();
}

void TestPresenceDBus::init()
{
    // A Wayland session: no X server to ask.
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-quorix-test");
}

void TestPresenceDBus::cleanup()
{
    if (_desktop) {
        _desktop->closeWriteChannel();
        if (!_desktop->waitForFinished(5000))
            _desktop->kill();
        _desktop->waitForFinished();
        _desktop.reset();
    }
}

bool TestPresenceDBus::startDesktop(const QStringList& options)
{
    _desktop = std::make_unique<QProcess>();
    _desktop->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _desktop->start(QStringLiteral(QUORIX_FAKE_DESKTOP_BUS),
                    QStringList{qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")} + options);
    if (!_desktop->waitForStarted())
        return false;
    while (!_desktop->canReadLine()) {
        if (!_desktop->waitForReadyRead(20000))
            return false;
    }
    return _desktop->readLine().trimmed() == "ready";
}

// Sends a command and waits until the fake desktop has sent what it was asked to.
bool TestPresenceDBus::tell(const QByteArray& command)
{
    _desktop->write(command + '\n');
    while (!_desktop->canReadLine()) {
        if (!_desktop->waitForReadyRead(20000))
            return false;
    }
    return _desktop->readLine().trimmed() == "done";
}

void TestPresenceDBus::waylandIdleTimeFromTheCompositor_data()
{
    QTest::addColumn<QStringList>("desktop");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<qint64>("idleMs");

    QTest::newRow("GNOME") << QStringList{QStringLiteral("--idle-monitor"), QStringLiteral("4321")}
                           << QStringLiteral("GNOME idle monitor") << qint64(4321);
    QTest::newRow("KDE") << QStringList{QStringLiteral("--screensaver-idle"), QStringLiteral("1234")}
                         << QStringLiteral("freedesktop screen saver") << qint64(1234);
    QTest::newRow("both: the compositor first")
        << QStringList{QStringLiteral("--screensaver-idle"), QStringLiteral("1"), QStringLiteral("--idle-monitor"),
                       QStringLiteral("7")}
        << QStringLiteral("GNOME idle monitor") << qint64(7);
    QTest::newRow("neither") << QStringList{} << QString() << qint64(-1);
}

void TestPresenceDBus::waylandIdleTimeFromTheCompositor()
{
    QFETCH(QStringList, desktop);
    QFETCH(QString, backend);
    QFETCH(qint64, idleMs);
    QVERIFY(startDesktop(desktop));

    const std::unique_ptr<PresenceSource> presence = makePresenceSource();
    if (idleMs < 0) {
        QVERIFY(!presence->isAvailable());
        QVERIFY(!presence->idleTime().has_value());
        return;
    }
    QVERIFY(presence->isAvailable());
    QVERIFY2(presence->backendName().startsWith(backend), qPrintable(presence->backendName()));
    QCOMPARE(qint64(presence->idleTime().value_or(-1ms).count()), idleMs);

    // The compositor going away leaves the idle time unknown, not zero.
    cleanup();
    QVERIFY(!presence->idleTime().has_value());
}

void TestPresenceDBus::lockFromTheScreenSaver()
{
    QVERIFY(startDesktop({QStringLiteral("--screensaver-active"), QStringLiteral("0"),
                          QStringLiteral("--logind-locked"), QStringLiteral("1")}));
    const std::unique_ptr<PresenceSource> presence = makePresenceSource();
    QVERIFY(presence->isAvailable());
    QVERIFY2(presence->backendName().contains(QLatin1String("lock from the freedesktop screen saver")),
             qPrintable(presence->backendName()));
    QVERIFY(!presence->isLocked());

    QSignalSpy changes(presence.get(), &PresenceSource::lockChanged);
    QVERIFY(tell("lock 1"));
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes[0][0].toBool(), true);
    QVERIFY(presence->isLocked());
    QVERIFY(tell("lock 0"));
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes[1][0].toBool(), false);
    QVERIFY(!presence->isLocked());
}

void TestPresenceDBus::lockFromLogind()
{
    QVERIFY(startDesktop({QStringLiteral("--logind-locked"), QStringLiteral("1")}));
    const std::unique_ptr<PresenceSource> presence = makePresenceSource();
    QVERIFY(presence->isAvailable());
    QVERIFY2(presence->backendName().contains(QLatin1String("lock from logind")), qPrintable(presence->backendName()));
    QVERIFY(!presence->idleTime().has_value());
    QVERIFY(presence->isLocked());

    QSignalSpy changes(presence.get(), &PresenceSource::lockChanged);
    QVERIFY(tell("lock 0"));
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes[0][0].toBool(), false);
    QVERIFY(!presence->isLocked());

    // logind gone: the last state it told stands.
    cleanup();
    QVERIFY(!presence->isLocked());
}

void TestPresenceDBus::batteryFromUPower()
{
    QVERIFY(!upowerOnBattery().has_value());
    QVERIFY(startDesktop({QStringLiteral("--upower-on-battery"), QStringLiteral("1")}));
    QCOMPARE(upowerOnBattery().value_or(false), true);
    cleanup();
    QVERIFY(startDesktop({QStringLiteral("--upower-on-battery"), QStringLiteral("0")}));
    QCOMPARE(upowerOnBattery().value_or(true), false);
}

void TestPresenceDBus::sleepAndWakeUpFromLogind()
{
    QVERIFY(startDesktop({}));
    const std::unique_ptr<SleepWatch> watch = makeSleepWatch();
    QSignalSpy sleeps(watch.get(), &SleepWatch::aboutToSleep);
    QSignalSpy wakes(watch.get(), &SleepWatch::resumed);

    QVERIFY(tell("sleep 1"));
    QTRY_COMPARE(sleeps.size(), 1);
    QCOMPARE(wakes.size(), 0);
    QVERIFY(tell("sleep 0"));
    QTRY_COMPARE(wakes.size(), 1);
    QCOMPARE(sleeps.size(), 1);
}

QTEST_GUILESS_MAIN(TestPresenceDBus)
#include "TestPresenceDBus.moc"
