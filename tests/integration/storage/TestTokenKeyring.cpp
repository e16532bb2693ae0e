// The token key in a real Secret Service: a private D-Bus session with its own keyring daemon, and
// every seal and open in a process of its own, as at sign-in and at start-up.
#include "storage/TokenProtection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace quorix;

namespace {
const QByteArray sampleToken = "keyring-token-0123456789abcdef";
const QByteArray sampleHash = "sha256:" + QCryptographicHash::hash(sampleToken, QCryptographicHash::Sha256).toHex();

struct ToolRun
{
    int exitCode = -1;
    QByteArray output;
};

ToolRun runTool(const QString& command, const QByteArray& input)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(QUORIX_TOKEN_TOOL), {command});
    if (!tool.waitForStarted())
        return {};
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return {tool.exitCode(), tool.readAllStandardOutput()};
}

char keyHomeOf(const QByteArray& sealed)
{
    const QByteArray raw = QByteArray::fromBase64(sealed.mid(sealed.lastIndexOf(':') + 1));
    return raw.isEmpty() ? '\0' : raw.at(0);
}

void ownSession()
{
    ::setsid(); // signals meant for a daemon's process group never reach the test
}
} // namespace

class TestTokenKeyring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        _busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        _keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (_busDaemon.isEmpty() || _keyringDaemon.isEmpty())
            QSKIP("needs dbus-daemon and gnome-keyring-daemon");
        QVERIFY(_dir.isValid());
        const QString runtime = _dir.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("HOME", QFile::encodeName(_dir.path()));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_dir.filePath(QStringLiteral("config"))));

        _bus.setChildProcessModifier(ownSession);
        _bus.start(_busDaemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(_bus.waitForStarted());
        QVERIFY(_bus.waitForReadyRead(10000));
        const QByteArray address = _bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        startKeyring();
    }

    void cleanupTestCase()
    {
        stopKeyring();
        if (_bus.state() != QProcess::NotRunning) {
            _bus.kill();
            _bus.waitForFinished();
        }
    }

    void keyLivesInTheSecretService()
    {
        const ToolRun sealed = runTool(QStringLiteral("seal"), sampleToken);
        QCOMPARE(sealed.exitCode, 0);
        QVERIFY(isProtectedToken(QString::fromUtf8(sealed.output)));
        QCOMPARE(keyHomeOf(sealed.output), 'S');
        QVERIFY(!sealed.output.contains(sampleToken));
        const ToolRun opened = runTool(QStringLiteral("open"), sealed.output);
        QCOMPARE(opened.exitCode, 0);
        QCOMPARE(opened.output, sampleHash);
        QVERIFY(!QFile::exists(keyFile()));
    }

    void resetKeyringLeavesNoToken()
    {
        const ToolRun sealed = runTool(QStringLiteral("seal"), sampleToken);
        QCOMPARE(keyHomeOf(sealed.output), 'S');
        stopKeyring();
        QVERIFY(QDir(_dir.filePath(QStringLiteral("data/keyrings"))).removeRecursively());
        startKeyring();
        QCOMPARE(runTool(QStringLiteral("open"), sealed.output).exitCode, 3);
        // Signing in again makes a new key in the new keyring.
        const ToolRun again = runTool(QStringLiteral("seal"), sampleToken);
        QCOMPARE(keyHomeOf(again.output), 'S');
        QCOMPARE(runTool(QStringLiteral("open"), again.output).output, sampleHash);
    }

    void silentSecretServiceGivesWayToTheKeyFile()
    {
        const ToolRun inKeyring = runTool(QStringLiteral("seal"), sampleToken);
        QCOMPARE(keyHomeOf(inKeyring.output), 'S');
        // The daemon keeps its name on the bus but answers nothing: each process waits a bounded time.
        QCOMPARE(::kill(pid_t(_keyring.processId()), SIGSTOP), 0);
        const ToolRun inKeyFile = runTool(QStringLiteral("seal"), sampleToken);
        const ToolRun fromKeyring = runTool(QStringLiteral("open"), inKeyring.output);
        const ToolRun fromKeyFile = runTool(QStringLiteral("open"), inKeyFile.output);
        QCOMPARE(::kill(pid_t(_keyring.processId()), SIGCONT), 0);

        QCOMPARE(inKeyFile.exitCode, 0);
        QCOMPARE(keyHomeOf(inKeyFile.output), 'F');
        QVERIFY(QFile::exists(keyFile()));
        QCOMPARE(fromKeyring.exitCode, 3);
        QCOMPARE(fromKeyFile.output, sampleHash);
        // Once the keyring answers again, both open.
        QCOMPARE(runTool(QStringLiteral("open"), inKeyring.output).output, sampleHash);
        QCOMPARE(runTool(QStringLiteral("open"), inKeyFile.output).output, sampleHash);
    }

    // At the start of a desktop session the keyring answers late: the first ask gives up after its
    // bounded wait, and a later ask, which does not wait, hears the answer once it comes.
    void aKeyringThatAnswersLateIsHeard()
    {
        const ToolRun sealed = runTool(QStringLiteral("seal"), sampleToken);
        QCOMPARE(keyHomeOf(sealed.output), 'S');
        QCOMPARE(::kill(pid_t(_keyring.processId()), SIGSTOP), 0);
        QProcess tool;
        tool.start(QStringLiteral(QUORIX_TOKEN_TOOL), {QStringLiteral("open-waiting")});
        QVERIFY(tool.waitForStarted());
        tool.write(sealed.output);
        tool.closeWriteChannel();
        QByteArray said;
        const auto waiting = [&] {
            tool.waitForReadyRead(100);
            said += tool.readAllStandardError();
            return said.contains("waiting for the keyring") || tool.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY_WITH_TIMEOUT(waiting(), 20000);
        const bool stillWaiting = tool.state() == QProcess::Running;
        QCOMPARE(::kill(pid_t(_keyring.processId()), SIGCONT), 0);
        QVERIFY2(stillWaiting, said.constData());
        QVERIFY(tool.waitForFinished(40000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(tool.readAllStandardOutput(), sampleHash);
    }

private:
    QString keyFile() const { return _dir.filePath(QStringLiteral("config/Quorix/Quorix/token.key")); }

    void startKeyring()
    {
        // The login keyring is made and unlocked with the password on standard input.
        _keyring.setChildProcessModifier(ownSession);
        _keyring.start(_keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--login"),
                                        QStringLiteral("--components=secrets")});
        QVERIFY(_keyring.waitForStarted());
        _keyring.write("test-password");
        _keyring.closeWriteChannel();
        // Only once the daemon listens may the secrets component be started in it.
        QTRY_VERIFY(QFile::exists(_dir.filePath(QStringLiteral("run/keyring/control"))));
        QProcess starter;
        starter.setChildProcessModifier(ownSession);
        starter.start(_keyringDaemon, {QStringLiteral("--start"), QStringLiteral("--components=secrets")});
        QVERIFY(starter.waitForFinished(10000));
        QTRY_VERIFY(QFile::exists(_dir.filePath(QStringLiteral("data/keyrings/login.keyring"))));
    }

    void stopKeyring()
    {
        if (_keyring.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(_keyring.processId()), SIGCONT);
        _keyring.terminate();
        if (!_keyring.waitForFinished(5000)) {
            _keyring.kill();
            _keyring.waitForFinished();
        }
        QFile::remove(_dir.filePath(QStringLiteral("run/keyring/control")));
    }

    QTemporaryDir _dir;
    QString _busDaemon;
    QString _keyringDaemon;
    QProcess _bus;
    QProcess _keyring;
};

QTEST_GUILESS_MAIN(TestTokenKeyring)
#include "TestTokenKeyring.moc"
