#pragma once

#include <QString>

#include <memory>

namespace quorix::platform {

// Claims the process-wide instance name for the current user.
// Windows: a named mutex "Quorix_SingleInstance". Unix: a QLockFile in the per-user runtime folder
// (stale locks of crashed processes are recovered).
class InstanceLock
{
public:
    virtual ~InstanceLock() = default;
    // True when this process is now the only holder of the name.
    virtual bool tryAcquire() = 0;
};

std::unique_ptr<InstanceLock> makeInstanceLock(const QString& name);

// The local-socket name a QLocalServer listens on for the given instance name:
// Windows "Quorix_SingleInstance" (the pipe \\.\pipe\Quorix_SingleInstance), Unix a socket path in the
// per-user runtime folder.
QString instancePipeName(const QString& name);

} // namespace quorix::platform
