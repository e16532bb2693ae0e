// What the desktop tells over D-Bus: a private bus daemon serves as both the session and the system
// bus, and a fake desktop (quorix_fake_desktop_bus) answers on it as GNOME, KDE, logind and UPower would,
// or late, never, wrongly, or in storms. Every reading is asked on this (the screen's) thread, which must
// stay free meanwhile: LongestBlock records its longest stretch away from the event loop.
#include "platform/Presence.h"
#include "support/LongestBlock.h"
#include "support/MachineRead.h"
#include "support/SlowBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorix;
using namespace quorix::platform;
using namespace std::chrono_literals;

namespace {

// Freezes the owner would notice, generous for a loaded machine; the figures themselves are printed,
// not asserted. A blocking call to a desktop that answers late or never held the thread 300 ms each,
// and a storm of 20,000 lock signals several seconds.
constexpr qint64 kFreeze = 200;
constexpr qint64 kStormFreeze = 1000;

const MachineSources kPresence = MachineSource::Idle | MachineSource::Lock;

} // namespace

class TestPresenceDBus final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // First: it connects this process to its system bus.
    void readerGoneBeforeItsWorker();
    void waylandIdleTimeFromTheCompositor_data();
    void waylandIdleTimeFromTheCompositor();
    void desktopThatAnswersBadly_data();
    void desktopThatAnswersBadly();
    void findingOutDoesNotWait();
    void lockFromTheScreenSaver();
    void lockFromLogind();
    void batteryFromUPower();
    void sleepAndWakeUpFromLogind();
    void stormsAreCoalesced_data();
    void stormsAreCoalesced();

private:
    bool startDesktop(const QStringList& options);
    bool tell(const QByteArray& command);
    int desktopCalls();
    std::unique_ptr<MachineReader> foundOutReader();

    QTemporaryDir _sockets;
    QProcess _bus;
    test::SlowBus _slowBus;
    std::unique_ptr<QProcess> _desktop;
};

void TestPresenceDBus::initTestCase()
{
    QVERIFY(_sockets.isValid());
    const QByteArray daemonPath = QFile::encodeName(_sockets.filePath(QStringLiteral("bus")));
    const QByteArray slowPath = QFile::encodeName(_sockets.filePath(QStringLiteral("slow-bus")));
    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--address=unix:path=") + QFile::decodeName(daemonPath)});
    QVERIFY2(_bus.waitForStarted(), "dbus-daemon does not start (package dbus-daemon)");
    QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine() || _bus.state() != QProcess::Running, 20000);
    const QByteArray address = _bus.readLine().trimmed();
    QVERIFY2(!address.isEmpty(), _bus.readAllStandardError().constData());
    // The system bus is the same daemon, reached through a relay that lets the process in only after
    // a while (readerGoneBeforeItsWorker).
    QVERIFY(_slowBus.start(slowPath, daemonPath, 3 * MachineReader::kWorkerPatience));
    // Read once per process by Qt: set before anything asks a bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + slowPath);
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

// Sends a command and waits until the fake desktop has sent what it was asked to. The wait runs the
// event loop, as the program's would: what the desktop sends is taken in meanwhile.
bool TestPresenceDBus::tell(const QByteArray& command)
{
    _desktop->write(command + '\n');
    QSignalSpy ready(_desktop.get(), &QProcess::readyReadStandardOutput);
    while (!_desktop->canReadLine()) {
        if (!ready.wait(20000))
            return false;
    }
    return _desktop->readLine().trimmed() == "done";
}

// The calls the fake desktop was asked since the last count (-1: it did not answer). The bus keeps this
// process's messages in order: the calls sent before this one are counted.
int TestPresenceDBus::desktopCalls()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.quorix.Test"), QStringLiteral("Calls")),
        QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0, -1).toInt() : -1;
}

std::unique_ptr<MachineReader> TestPresenceDBus::foundOutReader()
{
    std::unique_ptr<MachineReader> reader = makeMachineReader();
    if (!test::waitUntilFoundOut(*reader))
        return nullptr;
    return reader;
}

// A reader that goes while its worker still waits for the system bus: the worker is left behind, and
// what it does once the bus let it in (subscribing to logind's PrepareForSleep), and the signals that
// come then, reach nothing that is gone. (Before, the worker subscribed the freed reader: a crash, or
// a use after free that the sanitizers' build reports.)
void TestPresenceDBus::readerGoneBeforeItsWorker()
{
    QVERIFY(startDesktop({}));
    QCOMPARE(_slowBus.accepted(), 0);
    std::unique_ptr<MachineReader> reader = makeMachineReader();
    // The worker is in the system bus's handshake, held back beyond the destructor's patience.
    QTRY_COMPARE(_slowBus.accepted(), 1);
    reader.reset();
    // Once the bus let this process in (this waits for it), the worker goes on; logind then tells a
    // sleep and a wake-up a few times over, and a new reader hears them.
    QVERIFY(QDBusConnection::systemBus().isConnected());
    const std::unique_ptr<MachineReader> next = foundOutReader();
    QVERIFY(next);
    QSignalSpy wakes(next.get(), &MachineReader::resumed);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(tell("sleep 1"));
        QVERIFY(tell("sleep 0"));
    }
    QTRY_VERIFY(wakes.size() >= 1);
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

    const std::unique_ptr<MachineReader> reader = foundOutReader();
    QVERIFY(reader);
    const test::TimedReading read = test::readMachine(*reader, kPresence);
    QVERIFY(read.reading);
    if (idleMs < 0) {
        QVERIFY(!reader->isAvailable());
        QVERIFY(!read.reading->idle.has_value());
        return;
    }
    QVERIFY(reader->isAvailable());
    QVERIFY2(reader->backendName().startsWith(backend), qPrintable(reader->backendName()));
    QCOMPARE(qint64(read.reading->idle.value_or(-1ms).count()), idleMs);
    QVERIFY(!read.reading->unreadable);

    // The compositor going away leaves the idle time unreadable, not zero.
    cleanup();
    const test::TimedReading gone = test::readMachine(*reader, kPresence);
    QVERIFY(gone.reading);
    QVERIFY(!gone.reading->idle.has_value());
    QVERIFY(gone.reading->unreadable.testFlag(MachineSource::Idle));
}

// A desktop found out while it answered promptly, then asked as it answers now: late, never, or with
// nonsense. Whatever it does, the screen's thread is not held, and what it did not tell is "cannot read".
void TestPresenceDBus::desktopThatAnswersBadly_data()
{
    QTest::addColumn<QStringList>("desktop");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<qint64>("idleMs"); // -1: unreadable
    QTest::addColumn<bool>("lockUnreadable");

    const QStringList gnome{QStringLiteral("--idle-monitor"), QStringLiteral("4321"),
                            QStringLiteral("--screensaver-active"), QStringLiteral("0")};
    QTest::newRow("prompt") << gnome << QByteArray("delay 0") << qint64(4321) << false;
    QTest::newRow("a little late") << gnome << QByteArray("delay 100") << qint64(4321) << false;
    QTest::newRow("too late") << gnome << QByteArray("delay 1000") << qint64(-1) << true;
    QTest::newRow("never") << gnome << QByteArray("delay -1") << qint64(-1) << true;
    QTest::newRow("-5 as a signed number")
        << QStringList{QStringLiteral("--idle-monitor"), QStringLiteral("-5"), QStringLiteral("--idle-monitor-type"),
                       QStringLiteral("x"), QStringLiteral("--screensaver-active"), QStringLiteral("0")}
        << QByteArray("delay 0") << qint64(-1) << false;
    QTest::newRow("a signed number in bounds")
        << QStringList{QStringLiteral("--idle-monitor"), QStringLiteral("5"), QStringLiteral("--idle-monitor-type"),
                       QStringLiteral("x"), QStringLiteral("--screensaver-active"), QStringLiteral("0")}
        << QByteArray("delay 0") << qint64(5) << false;
    QTest::newRow("beyond a year")
        << QStringList{QStringLiteral("--idle-monitor"), QStringLiteral("40000000000"),
                       QStringLiteral("--screensaver-active"), QStringLiteral("0")}
        << QByteArray("delay 0") << qint64(-1) << false;
}

void TestPresenceDBus::desktopThatAnswersBadly()
{
    QFETCH(QStringList, desktop);
    QFETCH(QByteArray, command);
    QFETCH(qint64, idleMs);
    QFETCH(bool, lockUnreadable);
    QVERIFY(startDesktop(desktop));
    const std::unique_ptr<MachineReader> reader = foundOutReader();
    QVERIFY(reader);
    QVERIFY(reader->isAvailable());
    QVERIFY(tell(command));

    QVERIFY(desktopCalls() >= 0); // finding out's, counted away

    const test::LongestBlock block;
    QElapsedTimer clock;
    clock.start();
    // Asked twice at once: a source whose question is still out is not asked twice, and reads as
    // "cannot read" in the second answer.
    std::optional<MachineReading> first;
    std::optional<MachineReading> second;
    reader->read({kPresence, {}}, [&first](const MachineReading& reading) { first = reading; });
    reader->read({kPresence, {}}, [&second](const MachineReading& reading) { second = reading; });
    QTRY_VERIFY_WITH_TIMEOUT(first && second, 5000);
    qInfo("answered in %lld ms; the screen's thread held at most %lld ms", clock.elapsed(), block.ms());
    QVERIFY2(block.ms() < kFreeze, QByteArray::number(block.ms()).constData());
    QCOMPARE(qint64(first->idle.value_or(-1ms).count()), idleMs);
    QCOMPARE(first->unreadable.testFlag(MachineSource::Idle), idleMs < 0);
    QCOMPARE(first->unreadable.testFlag(MachineSource::Lock), lockUnreadable);
    QVERIFY(!first->locked);
    QCOMPARE(second->unreadable, kPresence);
    // One GetIdletime and one GetActive for both.
    QCOMPARE(desktopCalls(), 2);

    // Asked again once the first is over: asked anew, answered as the first.
    const test::TimedReading again = test::readMachine(*reader, kPresence);
    QVERIFY(again.reading);
    QCOMPARE(qint64(again.reading->idle.value_or(-1ms).count()), idleMs);
    QCOMPARE(again.reading->unreadable.testFlag(MachineSource::Idle), idleMs < 0);
    QCOMPARE(again.reading->unreadable.testFlag(MachineSource::Lock), lockUnreadable);
}

// A desktop that answers nothing while the sources are found out: found out all the same, within the
// calls' patience, without holding the screen's thread; nothing available.
void TestPresenceDBus::findingOutDoesNotWait()
{
    QVERIFY(startDesktop({QStringLiteral("--idle-monitor"), QStringLiteral("1"), QStringLiteral("--screensaver-active"),
                          QStringLiteral("0"), QStringLiteral("--logind-locked"), QStringLiteral("0"),
                          QStringLiteral("--delay"), QStringLiteral("-1")}));
    const test::LongestBlock block;
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    QVERIFY(!reader->isFoundOut());
    // Until found out, a reading is "cannot read".
    const test::TimedReading early = test::readMachine(*reader, kPresence);
    QVERIFY(early.reading);
    QCOMPARE(early.reading->unreadable, kPresence);
    QVERIFY(test::waitUntilFoundOut(*reader));
    qInfo("found out in %lld ms; the screen's thread held at most %lld ms", clock.elapsed(), block.ms());
    QVERIFY2(block.ms() < kFreeze, QByteArray::number(block.ms()).constData());
    QVERIFY(!reader->isAvailable());
}

void TestPresenceDBus::lockFromTheScreenSaver()
{
    QVERIFY(startDesktop({QStringLiteral("--screensaver-active"), QStringLiteral("0"),
                          QStringLiteral("--logind-locked"), QStringLiteral("1")}));
    const std::unique_ptr<MachineReader> reader = foundOutReader();
    QVERIFY(reader);
    QVERIFY(reader->isAvailable());
    QVERIFY2(reader->backendName().contains(QLatin1String("lock from the freedesktop screen saver")),
             qPrintable(reader->backendName()));
    QVERIFY(!test::readMachine(*reader, kPresence).reading.value_or(MachineReading()).locked);

    QSignalSpy changes(reader.get(), &MachineReader::lockChanged);
    QVERIFY(tell("lock 1"));
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes[0][0].toBool(), true);
    QVERIFY(test::readMachine(*reader, kPresence).reading.value_or(MachineReading()).locked);
    // Told within the window after the first: the last state comes once the window ends.
    QVERIFY(tell("lock 0"));
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes[1][0].toBool(), false);
    const test::TimedReading unlocked = test::readMachine(*reader, kPresence);
    QVERIFY(unlocked.reading);
    QVERIFY(!unlocked.reading->locked);
    QVERIFY(!unlocked.reading->unreadable);
}

void TestPresenceDBus::lockFromLogind()
{
    QVERIFY(startDesktop({QStringLiteral("--logind-locked"), QStringLiteral("1")}));
    const std::unique_ptr<MachineReader> reader = foundOutReader();
    QVERIFY(reader);
    QVERIFY(reader->isAvailable());
    QVERIFY2(reader->backendName().contains(QLatin1String("lock from logind")), qPrintable(reader->backendName()));
    test::TimedReading read = test::readMachine(*reader, kPresence);
    QVERIFY(read.reading);
    QVERIFY(!read.reading->idle.has_value());
    QVERIFY(!read.reading->unreadable); // no idle time here at all: that is no "cannot read"
    QVERIFY(read.reading->locked);

    QSignalSpy changes(reader.get(), &MachineReader::lockChanged);
    QVERIFY(tell("lock 0"));
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes[0][0].toBool(), false);
    QVERIFY(!test::readMachine(*reader, kPresence).reading.value_or(MachineReading()).locked);

    // logind gone: the lock cannot be read.
    cleanup();
    read = test::readMachine(*reader, kPresence);
    QVERIFY(read.reading);
    QVERIFY(read.reading->unreadable.testFlag(MachineSource::Lock));
}

void TestPresenceDBus::batteryFromUPower()
{
    // The machine's own /sys decides whether UPower is asked at all; without a battery there, nothing
    // UPower says counts (docs/presence.md). Either way the answer comes, and "cannot read" only when
    // UPower does not answer in time on a machine with a battery.
    for (const QByteArray& onBattery : {QByteArray("1"), QByteArray("0")}) {
        QVERIFY(startDesktop({QStringLiteral("--upower-on-battery"), QString::fromLatin1(onBattery)}));
        const std::unique_ptr<MachineReader> reader = foundOutReader();
        QVERIFY(reader);
        const test::TimedReading read = test::readMachine(*reader, MachineSource::Power);
        QVERIFY(read.reading);
        QVERIFY(!read.reading->unreadable);
        if (read.reading->onBattery)
            QCOMPARE(*read.reading->onBattery, onBattery == "1");
        cleanup();
    }
}

void TestPresenceDBus::sleepAndWakeUpFromLogind()
{
    QVERIFY(startDesktop({}));
    const std::unique_ptr<MachineReader> reader = foundOutReader();
    QVERIFY(reader);
    QSignalSpy sleeps(reader.get(), &MachineReader::aboutToSleep);
    QSignalSpy wakes(reader.get(), &MachineReader::resumed);

    QVERIFY(tell("sleep 1"));
    QTRY_COMPARE(sleeps.size(), 1);
    QCOMPARE(wakes.size(), 0);
    // The wake-up comes within the window the sleep opened (Qt's timers stand still while the machine
    // sleeps): it is told at once all the same, not once that window ends.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(tell("sleep 0"));
    QTRY_COMPARE(wakes.size(), 1);
    qInfo("the wake-up told %lld ms after it was sent", clock.elapsed());
    QVERIFY2(clock.elapsed() < std::chrono::milliseconds(MachineReader::kSignalWindow).count() / 2,
             QByteArray::number(clock.elapsed()).constData());
    QCOMPARE(sleeps.size(), 1);

    // A second sleep and wake-up within both windows: the wake-up once the wake-up's window ends; the
    // sleep is over by the end of its window, so it is not told.
    QVERIFY(tell("sleep 1"));
    QVERIFY(tell("sleep 0"));
    QCOMPARE(wakes.size(), 1);
    QTRY_COMPARE(wakes.size(), 2);
    QCOMPARE(sleeps.size(), 1);
}

// Storms of lock and sleep signals: the screen's thread takes them in without a freeze, and they are
// told as the first at once and the last state once the window ends.
void TestPresenceDBus::stormsAreCoalesced_data()
{
    QTest::addColumn<QByteArray>("storm");
    QTest::addColumn<QList<bool>>("locks");
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<int>("wakes");
    QTest::newRow("20,000 lock signals, ending unlocked") << QByteArray("lock-storm 20000") << QList<bool>{true, false}
                                                          << 0 << 0;
    QTest::newRow("20,001 lock signals, ending locked") << QByteArray("lock-storm 20001") << QList<bool>{true} << 0 << 0;
    // The first sleep and wake-up at once; the rest, which end awake, as one wake-up when its window ends.
    QTest::newRow("1,000 sleeps and wake-ups") << QByteArray("sleep-storm 1000") << QList<bool>{} << 1 << 2;
}

void TestPresenceDBus::stormsAreCoalesced()
{
    QFETCH(QByteArray, storm);
    QFETCH(QList<bool>, locks);
    QFETCH(int, sleeps);
    QFETCH(int, wakes);
    QVERIFY(startDesktop({QStringLiteral("--screensaver-active"), QStringLiteral("0")}));
    const std::unique_ptr<MachineReader> reader = foundOutReader();
    QVERIFY(reader);
    QSignalSpy lockChanges(reader.get(), &MachineReader::lockChanged);
    QSignalSpy sleepSignals(reader.get(), &MachineReader::aboutToSleep);
    QSignalSpy wakeSignals(reader.get(), &MachineReader::resumed);

    const test::LongestBlock block;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(tell(storm));
    // The window after the last signal taken in, and a little more for the last of them to arrive.
    QTest::qWait(int(std::chrono::milliseconds(MachineReader::kSignalWindow).count()) * 2);
    qInfo("%s: taken in within %lld ms; the screen's thread held at most %lld ms", storm.constData(),
          clock.elapsed(), block.ms());
    QVERIFY2(block.ms() < kStormFreeze, QByteArray::number(block.ms()).constData());
    QList<bool> told;
    for (const QList<QVariant>& change : lockChanges)
        told << change[0].toBool();
    QCOMPARE(told, locks);
    QCOMPARE(sleepSignals.size(), sleeps);
    QCOMPARE(wakeSignals.size(), wakes);
}

QTEST_GUILESS_MAIN(TestPresenceDBus)
#include "TestPresenceDBus.moc"
