#include "FakeToolbox.h"

#include <QFile>

#include <cerrno>
#include <signal.h>

namespace quorix::test {

bool processExists(qint64 pid)
{
    // Signal 0 only asks: ESRCH once the process has exited and been reaped.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    // An orphan that was ended waits as a zombie for whoever adopted it to reap it, which a container's
    // first process may never do: it no longer runs.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

} // namespace quorix::test
