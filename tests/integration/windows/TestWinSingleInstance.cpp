// The single-instance guard speaks Windows' own names: the named mutex "Quorix_SingleInstance" and the
// pipe \\.\pipe\Quorix_SingleInstance. The test plays the first copy with those raw objects and watches
// what a real quorix.exe does as the second, and the other way round.
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <windows.h>

#include <memory>

namespace {
const wchar_t* const mutexName = L"Quorix_SingleInstance";
const QString pipeName = QStringLiteral("Quorix_SingleInstance"); // QLocalServer adds \\.\pipe\ on Windows
constexpr int bound = 20000;

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Another holder of the name, as a running first copy would be.
Handle holdName()
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return {};
    }
    return Handle(mutex);
}

bool nameIsHeld()
{
    Handle mutex(OpenMutexW(SYNCHRONIZE, FALSE, mutexName));
    return mutex != nullptr;
}

QString outputOf(QProcess& process)
{
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}
} // namespace

class TestWinSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(!nameIsHeld(), "another copy of the program is running"); }

    void secondCopyHandsEmptyListOverThePipe()
    {
        const Handle name = holdName();
        QVERIFY(name);
        QLocalServer server;
        QVERIFY2(server.listen(pipeName), qPrintable(server.errorString()));
        QByteArray received;
        bool closed = false;
        connect(&server, &QLocalServer::newConnection, this, [&] {
            QLocalSocket* socket = server.nextPendingConnection();
            connect(socket, &QLocalSocket::readyRead, this, [&received, socket] { received += socket->readAll(); });
            connect(socket, &QLocalSocket::disconnected, this, [&closed, &received, socket] {
                received += socket->readAll();
                closed = true;
            });
        });

        QProcess copy;
        copy.start(QStringLiteral(QUORIX_APP_PATH), {});
        QVERIFY2(copy.waitForStarted(bound), qPrintable(copy.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, bound);
        QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, qPrintable(outputOf(copy)));
        QTRY_VERIFY_WITH_TIMEOUT(closed, bound);
        QCOMPARE(received, QByteArray("[]"));
    }

    // The hand-over is best effort: with nobody on the pipe the copy still ends at once, successfully.
    void secondCopyEndsWhenNobodyListens()
    {
        const Handle name = holdName();
        QVERIFY(name);
        QProcess copy;
        copy.start(QStringLiteral(QUORIX_APP_PATH), {});
        QVERIFY2(copy.waitForStarted(bound), qPrintable(copy.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QProcess::NotRunning, bound);
        QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, qPrintable(outputOf(copy)));
    }

    void firstCopyHoldsTheNameAndListensUntilItEnds()
    {
        QProcess first;
        first.start(QStringLiteral(QUORIX_APP_PATH), {});
        QVERIFY2(first.waitForStarted(bound), qPrintable(first.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(nameIsHeld(), bound);
        const auto pipeAccepts = [] {
            QLocalSocket socket;
            socket.connectToServer(pipeName);
            return socket.waitForConnected(200);
        };
        QTRY_VERIFY_WITH_TIMEOUT(pipeAccepts(), bound);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        QVERIFY(first.waitForFinished(bound));
        // The system releases the name with the process, so a crashed copy never blocks the next start.
        QTRY_VERIFY_WITH_TIMEOUT(!nameIsHeld(), bound);
    }
};

QTEST_GUILESS_MAIN(TestWinSingleInstance)
#include "TestWinSingleInstance.moc"
