// The network's watch: how it tells changes (a table of what the system says), and NetworkManager's
// state read over D-Bus on a private bus daemon, with a fake NetworkManager (quorix_fake_network_manager)
// that answers, never answers, or flaps. This process reaches the daemon as its system bus through a
// relay that holds each connection's handshake back (SlowBus), as a busy system bus would.
#include "platform/NetworkState.h"
#include "service/NetworkWatch.h"
#include "support/LongestBlock.h"
#include "support/SlowBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace quorix;
using namespace std::chrono_literals;

namespace {

// The watch's diagnostic lines, as they reach the message handler.
QStringList networkLines;
QtMessageHandler previousHandler = nullptr;

void captureNetworkLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("The network is")))
        networkLines << message;
    else if (previousHandler)
        previousHandler(type, context, message);
}

QString told(const QSignalSpy& changes)
{
    QString text;
    for (const QList<QVariant>& change : changes)
        text += change.value(0).toBool() ? u'1' : u'0';
    return text;
}

// How long the relay holds a connection: far beyond the freeze the test allows.
constexpr auto kBusHold = 3s;

} // namespace

// Counts NetworkManager's StateChanged signals as they reach this process.
class StateSignals final : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    void stateChanged(uint) { ++count; }
};

class TestNetworkWatch final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { networkLines.clear(); }
    void cleanup();

    void changesAreToldCalmly_data();
    void changesAreToldCalmly();
    // First of those that use the bus: it connects this process to its system bus.
    void silentNetworkManagerBlocksNothing();
    void networkManagerTellsTheChanges_data();
    void networkManagerTellsTheChanges();
    void flappingNetworkManagerIsToldOncePerGap();

private:
    bool startManager(const QStringList& options);
    bool tell(const QByteArray& command);
    bool waitForLine(const QByteArray& line);

    QTemporaryDir _sockets;
    QProcess _bus;
    QByteArray _busAddress; // the daemon's own
    test::SlowBus _slowBus;
    std::unique_ptr<QProcess> _manager;
};

void TestNetworkWatch::initTestCase()
{
    QVERIFY(_sockets.isValid());
    const QByteArray daemonPath = QFile::encodeName(_sockets.filePath(QStringLiteral("bus")));
    const QByteArray slowPath = QFile::encodeName(_sockets.filePath(QStringLiteral("slow-bus")));
    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--address=unix:path=") + QFile::decodeName(daemonPath)});
    QVERIFY2(_bus.waitForStarted(), "dbus-daemon does not start (package dbus-daemon)");
    QTRY_VERIFY_WITH_TIMEOUT(_bus.canReadLine() || _bus.state() != QProcess::Running, 20000);
    _busAddress = _bus.readLine().trimmed();
    QVERIFY2(!_busAddress.isEmpty(), _bus.readAllStandardError().constData());
    QVERIFY(_slowBus.start(slowPath, daemonPath, kBusHold));
    // Read once per process by Qt: set before anything asks a bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", _busAddress);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + slowPath);
    previousHandler = qInstallMessageHandler(captureNetworkLines);
}

void TestNetworkWatch::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
    _bus.terminate();
    _bus.waitForFinished();
}

void TestNetworkWatch::cleanup()
{
    if (_manager) {
        _manager->closeWriteChannel();
        if (!_manager->waitForFinished(5000))
            _manager->kill();
        _manager->waitForFinished();
        _manager.reset();
    }
}

bool TestNetworkWatch::startManager(const QStringList& options)
{
    _manager = std::make_unique<QProcess>();
    _manager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _manager->start(QStringLiteral(QUORIX_FAKE_NETWORK_MANAGER), QStringList{QString::fromUtf8(_busAddress)} + options);
    return _manager->waitForStarted() && waitForLine("ready");
}

// The event loop runs meanwhile, as the program's would: the source listens once it ran.
bool TestNetworkWatch::waitForLine(const QByteArray& line)
{
    QSignalSpy ready(_manager.get(), &QProcess::readyReadStandardOutput);
    while (!_manager->canReadLine()) {
        if (!ready.wait(20000))
            return false;
    }
    return _manager->readLine().trimmed() == line;
}

// Sends a command and waits until the fake has sent what it was asked to.
bool TestNetworkWatch::tell(const QByteArray& command)
{
    _manager->write(command + '\n');
    return waitForLine("done");
}

// What the system says, told straight to the watch (no bus): a change makes a line and, to online, an
// online() at once; further changes within the gap are told together when it ends.
void TestNetworkWatch::changesAreToldCalmly_data()
{
    QTest::addColumn<QString>("said");            // 1: online, 0: not
    QTest::addColumn<int>("onlineAtOnce");        // online() said at once
    QTest::addColumn<QStringList>("linesAtOnce"); // lines written at once
    QTest::addColumn<int>("onlineInAll");
    QTest::addColumn<QStringList>("linesInAll");

    const QString online = QStringLiteral("The network is online");
    const QString offline = QStringLiteral("The network is offline");
    QTest::newRow("back") << "1" << 1 << QStringList{online} << 1 << QStringList{online};
    QTest::newRow("gone") << "0" << 0 << QStringList{offline} << 0 << QStringList{offline};
    QTest::newRow("gone and back") << "01" << 1 << QStringList{offline} << 1 << QStringList{offline, online};
    QTest::newRow("the same said again") << "1111" << 1 << QStringList{online} << 1 << QStringList{online};
    QTest::newRow("flapping, online at the end")
        << "1010101" << 1 << QStringList{online} << 2
        << QStringList{online, online + QStringLiteral(" (6 changes since the last report)")};
    QTest::newRow("flapping, offline at the end")
        << "101010" << 1 << QStringList{online} << 1
        << QStringList{online, offline + QStringLiteral(" (5 changes since the last report)")};
}

void TestNetworkWatch::changesAreToldCalmly()
{
    QFETCH(QString, said);
    QFETCH(int, onlineAtOnce);
    QFETCH(QStringList, linesAtOnce);
    QFETCH(int, onlineInAll);
    QFETCH(QStringList, linesInAll);

    NetworkWatch watch;
    constexpr auto gap = 100ms;
    watch.setReportGapForTesting(gap);
    QSignalSpy online(&watch, &NetworkWatch::online);
    for (const QChar c : said)
        watch.reportForTesting(c == u'1');
    QCOMPARE(online.count(), onlineAtOnce);
    QCOMPARE(networkLines, linesAtOnce);

    QTRY_COMPARE(networkLines, linesInAll);
    QTRY_COMPARE(online.count(), onlineInAll);
    // Nothing more comes after two more gaps: a wait for something that must not happen.
    QTest::qWait(int(2 * gap.count()));
    QCOMPARE(networkLines, linesInAll);
    QCOMPARE(online.count(), onlineInAll);
}

void TestNetworkWatch::networkManagerTellsTheChanges_data()
{
    QTest::addColumn<QStringList>("manager");   // the fake's options
    QTest::addColumn<QList<uint>>("states");    // NetworkManager's states, one after the other
    QTest::addColumn<QString>("toldBySource");  // the platform's source: 1 online, 0 not
    QTest::addColumn<int>("onlineCount");

    const QStringList disconnected{QStringLiteral("--state"), QStringLiteral("20")};
    const QStringList connected{QStringLiteral("--state"), QStringLiteral("70")};
    QTest::newRow("back after an outage") << disconnected << QList<uint>{70} << "1" << 1;
    QTest::newRow("online at the start is no news") << connected << QList<uint>{20, 70} << "01" << 1;
    QTest::newRow("gone") << connected << QList<uint>{20} << "0" << 0;
    // Connected to the local network or site only (50, 60) and connecting (40) are not online.
    QTest::newRow("local network only is not online") << disconnected << QList<uint>{60, 50, 20, 70} << "1" << 1;
    QTest::newRow("connecting, then connected") << disconnected << QList<uint>{40, 70} << "1" << 1;
    QTest::newRow("a NetworkManager that never answers still tells")
        << QStringList{QStringLiteral("--silent")} << QList<uint>{70, 20} << "10" << 1;
}

void TestNetworkWatch::networkManagerTellsTheChanges()
{
    QFETCH(QStringList, manager);
    QFETCH(QList<uint>, states);
    QFETCH(QString, toldBySource);
    QFETCH(int, onlineCount);
    QVERIFY(startManager(manager));

    // Connected before the watch: each signal reaches the watch's receivers before this one.
    StateSignals signalsSeen;
    const QString name = QStringLiteral("org.freedesktop.NetworkManager");
    QDBusConnection bus = QDBusConnection::systemBus();
    QVERIFY(bus.connect(name, QStringLiteral("/org/freedesktop/NetworkManager"), name, QStringLiteral("StateChanged"),
                        &signalsSeen, SLOT(stateChanged(uint))));

    NetworkWatch watch;
    watch.setReportGapForTesting(0ms);
    QSignalSpy online(&watch, &NetworkWatch::online);
    watch.watch();
    const std::unique_ptr<platform::NetworkStateSource> source = platform::makeNetworkStateSource();
    QSignalSpy changes(source.get(), &platform::NetworkStateSource::onlineChanged);
    // Both have asked for the state, so both listen (the signal's match rule goes to the bus first).
    QVERIFY(waitForLine("asked"));
    QVERIFY(waitForLine("asked"));
    // And both have their answer before the first change: one more round trip to the fake, whose answer
    // comes after theirs, then what came is handed out. (A change told before the answer is fine for the
    // program, but makes the state before it unknown, which this table does not test.)
    if (!manager.contains(QStringLiteral("--silent"))) {
        (void)bus.call(QDBusMessage::createMethodCall(name, QStringLiteral("/org/freedesktop/NetworkManager"),
                                                      QStringLiteral("org.quorix.Test"), QStringLiteral("Sync")));
        QCoreApplication::processEvents();
    }

    for (const uint state : states)
        QVERIFY(tell("state " + QByteArray::number(state)));
    QTRY_COMPARE(signalsSeen.count, int(states.size()));
    QCoreApplication::processEvents();
    QCOMPARE(told(changes), toldBySource);
    QCOMPARE(online.count(), onlineCount);
    bus.disconnect(name, QStringLiteral("/org/freedesktop/NetworkManager"), name, QStringLiteral("StateChanged"),
                   &signalsSeen, SLOT(stateChanged(uint)));
}

// NetworkManager flapping 200 times: the source tells each change, the watch one line and one online()
// for the whole storm while its gap lasts.
void TestNetworkWatch::flappingNetworkManagerIsToldOncePerGap()
{
    QVERIFY(startManager({QStringLiteral("--state"), QStringLiteral("20")}));
    StateSignals signalsSeen;
    const QString name = QStringLiteral("org.freedesktop.NetworkManager");
    QDBusConnection bus = QDBusConnection::systemBus();
    QVERIFY(bus.connect(name, QStringLiteral("/org/freedesktop/NetworkManager"), name, QStringLiteral("StateChanged"),
                        &signalsSeen, SLOT(stateChanged(uint))));
    NetworkWatch watch;
    watch.setReportGapForTesting(1h);
    QSignalSpy online(&watch, &NetworkWatch::online);
    watch.watch();
    QVERIFY(waitForLine("asked"));

    QVERIFY(tell("flap 200"));
    QTRY_COMPARE(signalsSeen.count, 200);
    QCoreApplication::processEvents();
    QCOMPARE(online.count(), 1);
    QCOMPARE(networkLines, QStringList{QStringLiteral("The network is online")});
    bus.disconnect(name, QStringLiteral("/org/freedesktop/NetworkManager"), name, QStringLiteral("StateChanged"),
                   &signalsSeen, SLOT(stateChanged(uint)));
}

// A NetworkManager that takes the question and never answers (Qt's own backend waited 25 s for it on the
// screen's thread), behind a system bus that lets the process in only after kBusHold: the watch starts at
// once and still hears its signals.
void TestNetworkWatch::silentNetworkManagerBlocksNothing()
{
    QVERIFY(startManager({QStringLiteral("--silent")}));
    // The system bus is connected within the measure.
    QCOMPARE(_slowBus.accepted(), 0);
    test::LongestBlock longest;
    NetworkWatch watch;
    watch.setReportGapForTesting(0ms);
    QSignalSpy online(&watch, &NetworkWatch::online);
    watch.watch();
    QVERIFY(waitForLine("asked"));
    QVERIFY(tell("state 70"));
    QTRY_COMPARE(online.count(), 1);
    QCOMPARE(_slowBus.accepted(), 1);
    qInfo("longest block of the screen's thread while the system bus was connected and a silent NetworkManager "
          "was asked: %lld ms",
          longest.ms());
    QVERIFY2(longest.ms() < 1000, qPrintable(QString::number(longest.ms())));
}

QTEST_GUILESS_MAIN(TestNetworkWatch)
#include "TestNetworkWatch.moc"
