#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace quorix::test {

// A Secret Service of the test's own: a private session bus and a gnome-keyring-daemon on it, with the
// per-user folders of this process (HOME, XDG_*) in a temporary folder and DBUS_SESSION_BUS_ADDRESS
// pointing at the bus. The bus knows no service files, so no unlock prompt can ever be started: a
// locked collection stays locked until unlock() — as on a desktop whose prompt was dismissed.
class KeyringDaemon final
{
    Q_DISABLE_COPY_MOVE(KeyringDaemon)
public:
    KeyringDaemon() = default;
    ~KeyringDaemon();

    // dbus-daemon and gnome-keyring-daemon are on the program path.
    static bool isInstalled();

    // The folders, the bus and the daemon; the login keyring is made and unlocked. False, with a
    // warning, on failure.
    bool start();
    QString folder(const QString& name) const { return _dir.filePath(name); }

    // The daemon alone, as on a new start of the desktop session (the bus stays).
    bool startKeyring();
    void stopKeyring();
    qint64 keyringPid() const { return _keyring.processId(); }

    // The login collection locked or unlocked (with its password, no prompt), through the Secret
    // Service as a desktop's own tools do.
    bool lock();
    bool unlock();
    std::optional<bool> isLocked() const;

private:
    QTemporaryDir _dir;
    QProcess _bus;
    QProcess _keyring;
};

} // namespace quorix::test
