#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>

namespace quorix::platform {

// Claims the process-wide instance name for the current user.
// Windows: a named mutex "Quorix_SingleInstance". Unix: a QLockFile in the per-user runtime folder
// (stale locks of crashed processes are recovered).
class InstanceLock
{
public:
    enum class Result {
        Acquired,      // this process is now the only holder of the name
        HeldElsewhere, // another process holds it
        Failed,        // the platform could not tell; errorString() says why
    };

    virtual ~InstanceLock() = default;
    // The name stays held until the object is destroyed.
    virtual Result tryAcquire() = 0;
    virtual QString errorString() const = 0;
    // Tells onlookers the name is still held (makeFolderLock: the lock file's time); the holder calls
    // it every kFolderLockRefresh. Nothing to do for most locks.
    virtual void refresh() {}
};

// How often a folder lock's holder refreshes it, and the age after which a lock held on another machine
// counts as stale: its holder was killed (at log-off, say) and the folder travelled or is shared.
constexpr std::chrono::minutes kFolderLockRefresh{5};
constexpr std::chrono::minutes kForeignLockStale = 3 * kFolderLockRefresh;

std::unique_ptr<InstanceLock> makeInstanceLock(const QString& name);

// Claims the name within one folder, the same on every system: a QLockFile "<name>.lock" there. Stale,
// and taken over: a holder on this machine that no longer runs (a crashed copy), a lock naming this
// process's id that this process does not hold (left before a restart), and a lock of another machine
// not refreshed for kForeignLockStale. Another machine's fresh lock is Failed, errorString() naming the
// machine: a copy there cannot be reached.
std::unique_ptr<InstanceLock> makeFolderLock(const QString& folder, const QString& name);

// The local-socket name a QLocalServer listens on for the given instance name:
// Windows "Quorix_SingleInstance" (the pipe \\.\pipe\Quorix_SingleInstance), Unix a socket path in the
// per-user runtime folder (empty when there is no such folder).
QString instancePipeName(const QString& name);

// Where the first copy listens, from the address it recorded in the data folder; empty when the record
// is not to be trusted. Windows: the pipe's name is fixed, instancePipeName(name), whatever was recorded.
// Unix: an absolute socket path named `name` in a folder of this user's own with mode 0700.
QString handOverAddress(const QByteArray& recorded, const QString& name);

// Whether the process at the other end of a connected hand-over socket runs as this user (Unix: the
// peer's credentials; Windows: the pipe admits only this user).
bool peerIsThisUser(qintptr socketDescriptor);

// Called by a second copy on its connected hand-over socket: lets the copy at the other end take the
// foreground, which Windows otherwise refuses to a background process. Nothing to do elsewhere.
void allowPeerToActivate(qintptr socketDescriptor);

} // namespace quorix::platform
