#include "app/HandOver.h"
#include "app/SingleInstance.h"
#include "platform/InstanceLock.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QDateTime>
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

    // A copy that found the data folder held lets go of its runtime folder's name at once: a copy started
    // meanwhile in its login must find the first copy, not one that never listens.
    void aDataFolderSecondLetsGoOfTheRuntimeName()
    {
#ifndef Q_OS_UNIX
        QSKIP("one desktop session holds one runtime name on Windows (a per-session mutex): there is no "
              "second runtime folder to start from");
#endif
        QTemporaryDir data;
        QTemporaryDir otherRuntime{QDir::tempPath() + QStringLiteral("/qx-")};
        QVERIFY(data.isValid() && otherRuntime.isValid());
        const QString name = uniqueName();
        SingleInstance first(name, data.path());
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime.path()));
        SingleInstance second(name, data.path());
        const SingleInstance::Claim claim = second.claim();
        const auto third = platform::makeInstanceLock(name)->tryAcquire();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(claim, SingleInstance::Claim::Second);
        QCOMPARE(third, platform::InstanceLock::Result::Acquired);
    }

    // A copy that found the runtime folder's name held keeps trying while the holder does not listen yet,
    // and tries the data folder's address in turn: there another login's copy may listen.
    void aRuntimeSecondWaitsForTheListenerOrFindsTheDataFolders()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString name = uniqueName();
        auto holder = platform::makeInstanceLock(name); // the first copy, not listening yet
        QCOMPARE(holder->tryAcquire(), platform::InstanceLock::Result::Acquired);
        {
            SingleInstance second(name, data.path());
            QCOMPARE(second.claim(), SingleInstance::Claim::Second);
            QSignalSpy finished(&second, &SingleInstance::handOverFinished);
            HandOverListener late;
            QSignalSpy activated(&late, &HandOverListener::activationRequested);
            second.handOver();
            QTimer::singleShot(300, &late, [&] { QVERIFY(late.listen(platform::instancePipeName(name))); });
            QTRY_COMPARE(finished.count(), 1);
            QCOMPARE(activated.count(), 1);
        }

#ifdef Q_OS_UNIX
        // The name's holder never listens; the data folder's holder, in another login, does.
        QTemporaryDir otherRuntime{QDir::tempPath() + QStringLiteral("/qx-")};
        QVERIFY(otherRuntime.isValid());
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime.path()));
        SingleInstance elsewhere(name, data.path());
        const SingleInstance::Claim elsewhereClaim = elsewhere.claim();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(elsewhereClaim, SingleInstance::Claim::First);
        QSignalSpy elsewhereActivated(&elsewhere, &SingleInstance::activationRequested);
        SingleInstance third(name, data.path());
        QCOMPARE(third.claim(), SingleInstance::Claim::Second);
        QSignalSpy thirdFinished(&third, &SingleInstance::handOverFinished);
        third.handOver();
        QTRY_COMPARE(thirdFinished.count(), 1);
        QCOMPARE(elsewhereActivated.count(), 1);
#endif
    }

    // The recorded address leads only to a socket named for the instance in a folder of this user's
    // alone: a socket under that name in a folder others may enter is not handed anything.
    void theAddressLeadsOnlyToAPrivateFolder()
    {
#ifdef Q_OS_UNIX
        QTemporaryDir data;
        QTemporaryDir sockets{QDir::tempPath() + QStringLiteral("/qx-")};
        QVERIFY(data.isValid() && sockets.isValid());
        const QString name = uniqueName();
        auto dataLock = platform::makeFolderLock(data.path(), name); // the data folder's first copy
        QCOMPARE(dataLock->tryAcquire(), platform::InstanceLock::Result::Acquired);
        HandOverListener listener;
        QSignalSpy activated(&listener, &HandOverListener::activationRequested);
        const QString socket = sockets.filePath(name);
        QVERIFY(listener.listen(socket));
        const QString address = data.filePath(name + QStringLiteral(".address"));
        const auto handOver = [&](QFile::Permissions folderMode, const QByteArray& recorded) {
            QFile::setPermissions(sockets.path(), folderMode);
            test::writeAll(address, recorded + '\n');
            QTemporaryDir otherRuntime{QDir::tempPath() + QStringLiteral("/qx-")};
            const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime.path()));
            SingleInstance second(name, data.path());
            const SingleInstance::Claim claim = second.claim();
            qputenv("XDG_RUNTIME_DIR", runtime);
            QSignalSpy finished(&second, &SingleInstance::handOverFinished);
            second.handOver();
            return claim == SingleInstance::Claim::Second && finished.wait(5000);
        };
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QVERIFY(handOver(owner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther,
                         QFile::encodeName(socket)));
        QVERIFY(handOver(owner, QFile::encodeName(sockets.filePath(QStringLiteral("other")))));
        QVERIFY(handOver(owner, "relative/" + name.toUtf8()));
        QCOMPARE(activated.count(), 0);
        QVERIFY(handOver(owner, QFile::encodeName(socket)));
        QTRY_COMPARE(activated.count(), 1);
#else
        QSKIP("the pipe's name is fixed on Windows: the address is not read");
#endif
    }

    // Stale, and taken over: a lock naming this process that it does not hold (left before a restart),
    // and another machine's lock not refreshed for three refresh periods. Another machine's fresh lock
    // cannot be waited for: Failed, naming the machine, and the copy runs.
    void folderLockStaleness()
    {
#ifndef Q_OS_UNIX
        QSKIP("the folder lock lives in the local, non-roaming folder on Windows, and a lock naming this "
              "process is told from ours by the system's own check there: not covered on Windows yet");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = uniqueName();
        const QString path = dir.filePath(name + QStringLiteral(".lock"));
        QByteArray ours;
        {
            QLockFile real(path);
            QVERIFY(real.tryLock(0));
            ours = test::readAll(path);
        }
        QVERIFY(!QFile::exists(path));
        QList<QByteArray> lines = ours.split('\n');
        QVERIFY(lines.size() >= 3);
        const auto place = [&](const QByteArray& bytes, std::chrono::minutes age) {
            test::writeAll(path, bytes);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * age.count()),
                                     QFileDevice::FileModificationTime));
        };

        place(ours, std::chrono::minutes(0));
        {
            auto lock = platform::makeFolderLock(dir.path(), name);
            QCOMPARE(lock->tryAcquire(), platform::InstanceLock::Result::Acquired);
            // The holder's refresh makes an aged lock look fresh again.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            file.close();
            lock->refresh();
            QVERIFY(QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < 600);
        }

        lines[2] = "elsewhere.example";
        if (lines.size() > 3)
            lines[3] = "0123456789abcdef0123456789abcdef"; // another machine's id
        const QByteArray foreign = lines.join('\n');
        place(foreign, platform::kForeignLockStale - std::chrono::minutes(2));
        {
            auto lock = platform::makeFolderLock(dir.path(), name);
            QCOMPARE(lock->tryAcquire(), platform::InstanceLock::Result::Failed);
            QVERIFY2(lock->errorString().contains(QStringLiteral("elsewhere.example")), qPrintable(lock->errorString()));
        }
        place(foreign, platform::kForeignLockStale + std::chrono::minutes(2));
        auto lock = platform::makeFolderLock(dir.path(), name);
        QCOMPARE(lock->tryAcquire(), platform::InstanceLock::Result::Acquired);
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
