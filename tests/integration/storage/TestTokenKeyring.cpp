// The token key in a real Secret Service: a private D-Bus session with its own keyring daemon, and
// every seal and open in a process of its own, as at sign-in and at start-up.
#include "KeyringDaemon.h"
#include "storage/TokenProtection.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace quorix;

namespace {
const QByteArray sampleToken = "keyring-token-0123456789abcdef";
const QByteArray sampleHash = "sha256:" + QCryptographicHash::hash(sampleToken, QCryptographicHash::Sha256).toHex();

struct ToolRun
{
    int exitCode = -1; // token_tool: 3 the token cannot be opened, 4 its key is not at hand yet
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

// Starts token_tool open-waiting on the sealed text; true once it says it waits, false if it ended.
bool startWaitingOpen(QProcess& tool, const QByteArray& sealed, QByteArray& said)
{
    tool.start(QStringLiteral(QUORIX_TOKEN_TOOL), {QStringLiteral("open-waiting")});
    if (!tool.waitForStarted())
        return false;
    tool.write(sealed);
    tool.closeWriteChannel();
    const auto waiting = [&] {
        tool.waitForReadyRead(100);
        said += tool.readAllStandardError();
        return said.contains("waiting for the keyring") || tool.state() == QProcess::NotRunning;
    };
    QDeadlineTimer deadline(20000);
    while (!waiting() && !deadline.hasExpired()) {
    }
    return tool.state() == QProcess::Running && said.contains("waiting for the keyring");
}
} // namespace

class TestTokenKeyring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!test::KeyringDaemon::isInstalled())
            QSKIP("needs dbus-daemon and gnome-keyring-daemon");
        QVERIFY(_keyring.start());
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
        _keyring.stopKeyring();
        QVERIFY(QDir(_keyring.folder(QStringLiteral("data/keyrings"))).removeRecursively());
        QVERIFY(_keyring.startKeyring());
        QCOMPARE(_keyring.isLocked(), std::optional<bool>(false));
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
        QCOMPARE(::kill(pid_t(_keyring.keyringPid()), SIGSTOP), 0);
        const ToolRun inKeyFile = runTool(QStringLiteral("seal"), sampleToken);
        const ToolRun fromKeyring = runTool(QStringLiteral("open"), inKeyring.output);
        const ToolRun fromKeyFile = runTool(QStringLiteral("open"), inKeyFile.output);
        QCOMPARE(::kill(pid_t(_keyring.keyringPid()), SIGCONT), 0);

        QCOMPARE(inKeyFile.exitCode, 0);
        QCOMPARE(keyHomeOf(inKeyFile.output), 'F');
        QVERIFY(QFile::exists(keyFile()));
        QCOMPARE(fromKeyring.exitCode, 4); // waits for its key: not a token that can no longer be opened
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
        QCOMPARE(::kill(pid_t(_keyring.keyringPid()), SIGSTOP), 0);
        QProcess tool;
        QByteArray said;
        const bool stillWaiting = startWaitingOpen(tool, sealed.output, said);
        QCOMPARE(::kill(pid_t(_keyring.keyringPid()), SIGCONT), 0);
        QVERIFY2(stillWaiting, said.constData());
        QVERIFY(tool.waitForFinished(40000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(tool.readAllStandardOutput(), sampleHash);
    }

    // Auto-login leaves the login collection locked. With no prompt to unlock it (none can start here;
    // on a desktop, one the owner dismissed) QtKeychain answers "entry not found" at once: the key is
    // waited for, not taken for gone, and nothing replaces it; once unlocked, the token opens.
    void aLockedKeyringKeepsTheKeyPending()
    {
        const ToolRun sealed = runTool(QStringLiteral("seal"), sampleToken);
        QCOMPARE(keyHomeOf(sealed.output), 'S');
        QVERIFY(_keyring.lock());

        QCOMPARE(runTool(QStringLiteral("open"), sealed.output).exitCode, 4);
        // A sign-in meanwhile keeps its key in the key file: the keyring's key stays as it is.
        const ToolRun meanwhile = runTool(QStringLiteral("seal"), sampleToken);
        QCOMPARE(meanwhile.exitCode, 0);
        QCOMPARE(keyHomeOf(meanwhile.output), 'F');
        QCOMPARE(_keyring.isLocked(), std::optional<bool>(true));

        QProcess tool;
        QByteArray said;
        const bool stillWaiting = startWaitingOpen(tool, sealed.output, said);
        QVERIFY(_keyring.unlock());
        QVERIFY2(stillWaiting, said.constData());
        QVERIFY(tool.waitForFinished(40000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(tool.readAllStandardOutput(), sampleHash);
        QCOMPARE(runTool(QStringLiteral("open"), meanwhile.output).output, sampleHash);
    }

    // The lock state is read from the entry itself: QtKeychain files it under "user" and "server", and
    // the Secret Service's search names it locked whichever collection holds it. With no "default" alias
    // the collection's Locked property cannot be read at all; the key still waits rather than being taken
    // for gone (which would have the next sign-in write a new key over it).
    void aLockedEntryWaitsWhereTheCollectionCannotBeAsked()
    {
        const ToolRun sealed = runTool(QStringLiteral("seal"), sampleToken);
        QCOMPARE(keyHomeOf(sealed.output), 'S');
        const auto search = [] {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
            qDBusRegisterMetaType<QMap<QString, QString>>();
            message << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("user"), QStringLiteral("token-key")},
                                                                  {QStringLiteral("server"), QStringLiteral("Quorix")}});
            const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
            if (reply.arguments().size() != 2)
                return std::pair<int, int>(-1, -1);
            return std::pair<int, int>(int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).size()),
                                       int(qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size()));
        };
        QCOMPARE(search(), std::pair(1, 0));
        QVERIFY(_keyring.lock());
        QCOMPARE(search(), std::pair(0, 1));
        const auto setDefault = [](const QString& collection) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SetAlias"));
            message << QStringLiteral("default") << QVariant::fromValue(QDBusObjectPath(collection));
            return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
        };
        QVERIFY(setDefault(QStringLiteral("/")));
        QDBusMessage lockedOfDefault = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        lockedOfDefault << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        QCOMPARE(QDBusConnection::sessionBus().call(lockedOfDefault, QDBus::Block, 5000).type(),
                 QDBusMessage::ErrorMessage);

        const ToolRun opened = runTool(QStringLiteral("open"), sealed.output);
        QVERIFY(setDefault(QStringLiteral("/org/freedesktop/secrets/collection/login")));
        QCOMPARE(opened.exitCode, 4);
        QVERIFY(_keyring.unlock());
        QCOMPARE(runTool(QStringLiteral("open"), sealed.output).output, sampleHash);
    }

private:
    QString keyFile() const { return _keyring.folder(QStringLiteral("config/Quorix/Quorix/token.key")); }

    test::KeyringDaemon _keyring;
};

QTEST_GUILESS_MAIN(TestTokenKeyring)
#include "TestTokenKeyring.moc"
