#pragma once

#include <QString>
#include <QtGlobal>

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
};

std::unique_ptr<InstanceLock> makeInstanceLock(const QString& name);

// Claims the name within one folder, the same on every system: a QLockFile "<name>.lock" there. Only a
// holder that no longer runs makes it stale (a crashed copy's lock is recovered); a holder on another
// machine (a folder shared over the network) is never taken for stale.
std::unique_ptr<InstanceLock> makeFolderLock(const QString& folder, const QString& name);

// The local-socket name a QLocalServer listens on for the given instance name:
// Windows "Quorix_SingleInstance" (the pipe \\.\pipe\Quorix_SingleInstance), Unix a socket path in the
// per-user runtime folder (empty when there is no such folder).
QString instancePipeName(const QString& name);

// Called by a second copy on its connected hand-over socket: lets the copy at the other end take the
// foreground, which Windows otherwise refuses to a background process. Nothing to do elsewhere.
void allowPeerToActivate(qintptr socketDescriptor);

} // namespace quorix::platform
