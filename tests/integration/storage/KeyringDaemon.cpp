/*
 * Runs a private D-Bus session bus and a gnome-keyring-daemon as child processes, then locks,
 * unlocks and queries the login collection through calls on that bus. start() fills the
 * environment first, because both children inherit it and Qt reads the bus address from it when
 * sessionBus() is first used; it must therefore run before anything in the process touches the
 * session bus. startKeyring() and stopKeyring() then work on the daemon alone while the bus stays
 * up. lock() and unlock() succeed only when isLocked() confirms the new state afterwards.
 */
#include "KeyringDaemon.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace quorix::test {

namespace {
const QString password = QStringLiteral("test-password");
const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A session bus without service files: nothing can be started on demand, the prompter included.
const char* const busConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Runs in the child between fork and exec, where only async-signal-safe calls such as setsid() are
// allowed.
void ownSession()
{
    ::setsid(); // signals meant for a daemon's process group never reach the test
}

// Polls for up to 10 seconds. Each round handles pending Qt events and then sleeps 20 ms, so the
// process objects stay serviced without a busy loop.
bool waitForFile(const QString& path)
{
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(path)) {
        if (deadline.hasExpired()) {
            qWarning("%s did not appear", qPrintable(path));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// Blocks for at most 5 seconds. A failure comes back as a message of another type, after a
// warning, so callers must check type() before they use the arguments.
QDBusMessage call(QDBusMessage message)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning("%s: %s", qPrintable(message.member()), qPrintable(reply.errorMessage()));
    return reply;
}
} // namespace

// The keyring goes first because it is a client of the bus. Both are waited for here, before the
// members are destroyed and the temporary folder they use is deleted.
KeyringDaemon::~KeyringDaemon()
{
    stopKeyring();
    if (_bus.state() != QProcess::NotRunning) {
        _bus.kill();
        _bus.waitForFinished();
    }
}

bool KeyringDaemon::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
}

bool KeyringDaemon::start()
{
    // The runtime folder is open to its owner alone, as XDG_RUNTIME_DIR is required to be.
    const QString runtime = folder(QStringLiteral("run"));
    if (!_dir.isValid() || !QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    qputenv("HOME", QFile::encodeName(_dir.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder(QStringLiteral("config"))));

    QFile config(folder(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(busConfig) < 0)
        return false;
    // Closing flushes the buffered text, so the bus finds a complete file when it starts.
    config.close();
    _bus.setChildProcessModifier(ownSession);
    // With --nofork the bus stays our direct child, so _bus can watch and kill it. The socket gets
    // its name under /tmp only at startup, hence the address is printed to standard output and
    // read back from there.
    _bus.start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
               {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    if (!_bus.waitForStarted() || !_bus.waitForReadyRead(10000))
        return false;
    const QByteArray address = _bus.readLine().trimmed();
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return startKeyring();
}

bool KeyringDaemon::startKeyring()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    // The login keyring is made and unlocked with the password on standard input.
    _keyring.setChildProcessModifier(ownSession);
    _keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _keyring.start(daemon,
                   {QStringLiteral("--foreground"), QStringLiteral("--login"), QStringLiteral("--components=secrets")});
    if (!_keyring.waitForStarted())
        return false;
    _keyring.write(password.toUtf8());
    _keyring.waitForBytesWritten(5000);
    // End of input marks the end of the password; no newline is sent that could become part of it.
    _keyring.closeWriteChannel();
    // Only once the daemon listens may the secrets component be started in it.
    if (!waitForFile(folder(QStringLiteral("run/keyring/control"))))
        return false;
    // A second, short-lived process that hands the request to the running daemon. Its exit code is
    // not looked at: what counts is that the login keyring's file appears.
    QProcess starter;
    starter.setChildProcessModifier(ownSession);
    starter.start(daemon, {QStringLiteral("--start"), QStringLiteral("--components=secrets")});
    if (!starter.waitForFinished(10000))
        return false;
    return waitForFile(folder(QStringLiteral("data/keyrings/login.keyring")));
}

// Does nothing when the daemon is not running. SIGCONT comes first because a process halted by
// SIGSTOP would not act on SIGTERM until continued; after 5 seconds it is killed outright.
void KeyringDaemon::stopKeyring()
{
    if (_keyring.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(_keyring.processId()), SIGCONT);
    _keyring.terminate();
    if (!_keyring.waitForFinished(5000)) {
        _keyring.kill();
        _keyring.waitForFinished();
    }
    // A control socket left behind would end the wait in the next startKeyring() before the new
    // daemon listens.
    QFile::remove(folder(QStringLiteral("run/keyring/control")));
}

bool KeyringDaemon::lock()
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(secrets, servicePath, serviceInterface, QStringLiteral("Lock"));
    message << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)});
    return call(message).type() == QDBusMessage::ReplyMessage && isLocked() == true;
}

bool KeyringDaemon::unlock()
{
    // The daemon's own way to unlock without a prompt: the password, over a plain session.
    QDBusMessage open =
        QDBusMessage::createMethodCall(secrets, servicePath, serviceInterface, QStringLiteral("OpenSession"));
    // The method's second argument is a D-Bus variant, so the empty string is wrapped; a bare
    // string would give the call the wrong signature.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    // The reply holds the algorithm's output, unused for a plain session, and then the session's
    // object path.
    const auto session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));

    // The Secret Service's secret structure, in its fixed order: session, parameters (empty for a
    // plain session), value, content type.
    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << password.toUtf8() << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        secrets, servicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(loginCollection)) << QVariant::fromValue(secret);
    return call(unlock).type() == QDBusMessage::ReplyMessage && isLocked() == false;
}

// An empty result means the state could not be read. It equals neither true nor false, so lock()
// and unlock() both fail on it.
std::optional<bool> KeyringDaemon::isLocked() const
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        secrets, loginCollection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Properties.Get wraps the value in a variant, which has to be opened before the boolean can
    // be read.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

} // namespace quorix::test
