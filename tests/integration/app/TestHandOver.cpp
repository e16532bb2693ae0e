#include "app/HandOver.h"
#include "app/SingleInstance.h"
#include "platform/InstanceLock.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace quorix;

namespace {

// A name of our own for each test, so nothing meets a real copy of the program.
QString uniqueName()
{
    return QStringLiteral("QuorixTest_") + QUuid::createUuid().toString(QUuid::Id128);
}

// Another copy's end: connects, writes and (unless told otherwise) disconnects once the bytes are out. The
// writing goes on in the event loop, which the listener shares, so nothing here waits for it.
QLocalSocket* sendRaw(QObject* owner, const QString& serverName, const QByteArray& bytes, bool disconnect = true)
{
    auto* socket = new QLocalSocket(owner);
    socket->connectToServer(serverName);
    if (!socket->waitForConnected(3000)) {
        qWarning("connect: %s", qPrintable(socket->errorString()));
        return socket;
    }
    socket->write(bytes);
    if (disconnect)
        socket->disconnectFromServer();
    return socket;
}

} // namespace

class TestHandOver : public QObject
{
    Q_OBJECT
    // Socket paths are short on a desktop (/run/user/N/...); a build folder deep in a checkout is not,
    // so the per-user runtime folder of these tests lives under the system's temporary folder.
    QTemporaryDir _runtime{QDir::tempPath() + QStringLiteral("/qx-")};

private slots:
    void initTestCase()
    {
        QVERIFY(_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
    }

    void message_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("activates");
        QTest::newRow("empty array") << QByteArray("[]") << true;
        QTest::newRow("arguments are not used") << QByteArray("[\"--x\", 1, null]") << true;
        QTest::newRow("white space") << QByteArray(" \r\n[ ]\t") << true;
        QTest::newRow("up to the first zero byte") << QByteArray("[]\0garbage", 10) << true;
        QTest::newRow("zero byte inside") << QByteArray("[\0]", 3) << false;
        QTest::newRow("unicode item") << QByteArray("[\"S\xc3\xa3o Paulo\"]") << true;
        QTest::newRow("object") << QByteArray("{}") << false;
        QTest::newRow("string") << QByteArray("\"[]\"") << false;
        QTest::newRow("number") << QByteArray("1") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("only a zero byte") << QByteArray("\0[]", 3) << false;
        QTest::newRow("garbage") << QByteArray("hello") << false;
        QTest::newRow("unterminated") << QByteArray("[") << false;
        QTest::newRow("two values") << QByteArray("[][]") << false;
        QTest::newRow("invalid UTF-8 in a string") << QByteArray("[\"\xc3\x28\"]") << false;
        QTest::newRow("invalid UTF-8 outside") << QByteArray("[]\xff") << false;
        QTest::newRow("overlong encoding") << QByteArray("[\"\xc0\xaf\"]") << false;
        QTest::newRow("UTF-8 cut off before the zero byte") << QByteArray("[]\xe2\x82\0", 5) << false;
        // Nesting is bounded (it is refused before a tree is built): 32 levels pass, deeper ones do not.
        QTest::newRow("nested 32 deep") << QByteArray(32, '[') + QByteArray(32, ']') << true;
        QTest::newRow("nested 33 deep") << QByteArray(33, '[') + QByteArray(33, ']') << false;
        QTest::newRow("nesting as deep as 64 KiB allows")
            << QByteArray(32 * 1024, '[') + QByteArray(32 * 1024, ']') << false;
        QTest::newRow("brackets inside a string do not count") << "[\"" + QByteArray(100, '[') + "\"]" << true;
    }
    void message()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, activates);
        QCOMPARE(isActivationRequest(data), activates);
    }

    void listenerOverRealConnections_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("activates");
        QTest::newRow("[]") << QByteArray("[]") << true;
        QTest::newRow("[] and a zero byte") << QByteArray("[]\0", 3) << true;
        QTest::newRow("garbage") << QByteArray("\x01\x02garbage\xff") << false;
        QTest::newRow("not an array") << QByteArray("{\"show\":true}") << false;
        QTest::newRow("nothing at all") << QByteArray() << false;
        QTest::newRow("64 KiB exactly") << "[" + QByteArray(HandOverListener::maxMessageSize - 2, ' ') + "]" << true;
        QTest::newRow("one byte over 64 KiB")
            << "[" + QByteArray(HandOverListener::maxMessageSize - 1, ' ') + "]" << false;
        QTest::newRow("a megabyte") << "[" + QByteArray(1 << 20, ' ') + "]" << false;
    }
    void listenerOverRealConnections()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, activates);
        HandOverListener listener;
        const QString name = platform::instancePipeName(uniqueName());
        QVERIFY2(listener.listen(name), qPrintable(listener.errorString()));
        QSignalSpy activated(&listener, &HandOverListener::activationRequested);
        QSignalSpy ignored(&listener, &HandOverListener::messageIgnored);

        QObject peers;
        sendRaw(&peers, name, data);
        QTRY_COMPARE(activated.count() + ignored.count(), 1);
        QCOMPARE(activated.count(), activates ? 1 : 0);

        // Whatever came before, the listener still answers the next copy.
        sendRaw(&peers, name, kHandOverMessage);
        QTRY_COMPARE(activated.count(), activates ? 2 : 1);
    }

    void overLongSocketPathIsRefusedWithItsReason()
    {
#ifdef Q_OS_UNIX
        HandOverListener listener;
        const QString name = _runtime.filePath(QString(120, u'q'));
        QVERIFY(!listener.listen(name));
        QVERIFY2(listener.errorString().contains(QStringLiteral("longer than")), qPrintable(listener.errorString()));
        QVERIFY(!QFileInfo::exists(name));
#else
        QSKIP("Pipe names have no path limit worth testing");
#endif
    }

    void peersThatDoNotCloseAreReadUntilTheDeadline()
    {
        HandOverListener listener;
        listener.setReadDeadline(std::chrono::milliseconds(200));
        const QString name = platform::instancePipeName(uniqueName());
        QVERIFY(listener.listen(name));
        QSignalSpy activated(&listener, &HandOverListener::activationRequested);
        QSignalSpy ignored(&listener, &HandOverListener::messageIgnored);

        QObject peers;
        QLocalSocket* silent = sendRaw(&peers, name, QByteArray(), false);
        QLocalSocket* partial = sendRaw(&peers, name, "[", false);
        sendRaw(&peers, name, "[]", false);
        QTRY_COMPARE(activated.count() + ignored.count(), 3);
        QCOMPARE(activated.count(), 1);
        // The listener closed them: nothing holds a connection open for ever.
        QTRY_COMPARE(silent->state(), QLocalSocket::UnconnectedState);
        QTRY_COMPARE(partial->state(), QLocalSocket::UnconnectedState);
    }

    void listenerReplacesALeftoverSocketAndAdmitsOnlyItsUser()
    {
#ifdef Q_OS_UNIX
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorix_SingleInstance"));
        QFile leftover(name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        HandOverListener listener;
        QVERIFY2(listener.listen(name), qPrintable(listener.errorString()));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(name).permissions() & others, QFile::Permissions());
#else
        QSKIP("Socket files exist on Unix only");
#endif
    }

    void secondClaimHandsOverToTheFirst()
    {
        const QString name = uniqueName();
        SingleInstance first(name);
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        SingleInstance second(name);
        QCOMPARE(second.claim(), SingleInstance::Claim::Second);
        QSignalSpy finished(&second, &SingleInstance::handOverFinished);
        second.handOver();
        QCOMPARE(finished.count(), 0); // never before the event loop runs again
        QTRY_COMPARE(finished.count(), 1);
        QTRY_COMPARE(activated.count(), 1);
    }

    // Another runtime folder (a second login of the same user) with the same data folder: the claim is
    // the data folder's too, and the second copy hands over where the first one wrote that it listens.
    void aSecondRuntimeFolderHandsOverThroughTheDataFolder()
    {
        QTemporaryDir data;
        QTemporaryDir otherRuntime{QDir::tempPath() + QStringLiteral("/qx-")};
        QVERIFY(data.isValid() && otherRuntime.isValid());
        const QString name = uniqueName();
        SingleInstance first(name, data.path());
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);
        const QString address = data.filePath(name + QStringLiteral(".address"));
        QVERIFY(QFile::exists(address));
#ifndef Q_OS_WIN
        QCOMPARE(QFileInfo(address).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
#endif

        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime.path()));
            SingleInstance second(name, data.path());
            const SingleInstance::Claim claim = second.claim();
            qputenv("XDG_RUNTIME_DIR", runtime);
            QCOMPARE(claim, SingleInstance::Claim::Second);
            QSignalSpy finished(&second, &SingleInstance::handOverFinished);
            second.handOver();
            QTRY_COMPARE(finished.count(), 1);
            QTRY_COMPARE(activated.count(), 1);
        }

        // Started together, the second copy may find the data folder held before the first has said
        // where it listens: it reads the address again for a while.
        QFile recorded(address);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray where = recorded.readAll();
        recorded.close();
        QVERIFY(QFile::remove(address));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime.path()));
        SingleInstance third(name, data.path());
        const SingleInstance::Claim thirdClaim = third.claim();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(thirdClaim, SingleInstance::Claim::Second);
        QSignalSpy thirdFinished(&third, &SingleInstance::handOverFinished);
        third.handOver();
        QTimer::singleShot(200, &third, [&] { test::writeAll(address, where); });
        QTRY_COMPARE(thirdFinished.count(), 1);
        QTRY_COMPARE(activated.count(), 2);
    }

    void handOverWithNobodyListeningStillFinishes()
    {
        HandOverSender sender;
        QSignalSpy finished(&sender, &HandOverSender::finished);
        sender.send(platform::instancePipeName(uniqueName()));
        QTRY_COMPARE(finished.count(), 1);

        HandOverSender noName;
        QSignalSpy finishedToo(&noName, &HandOverSender::finished);
        noName.send(QString());
        QCOMPARE(finishedToo.count(), 0);
        QTRY_COMPARE(finishedToo.count(), 1);
    }

    void lockIsFreedWithItsHolder()
    {
        const QString name = uniqueName();
        {
            auto holder = platform::makeInstanceLock(name);
            QCOMPARE(holder->tryAcquire(), platform::InstanceLock::Result::Acquired);
            QCOMPARE(platform::makeInstanceLock(name)->tryAcquire(), platform::InstanceLock::Result::HeldElsewhere);
        }
        QCOMPARE(platform::makeInstanceLock(name)->tryAcquire(), platform::InstanceLock::Result::Acquired);
    }
};

QTEST_MAIN(TestHandOver)
#include "TestHandOver.moc"
