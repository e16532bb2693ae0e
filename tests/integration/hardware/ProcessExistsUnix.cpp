#include "FakeToolbox.h"

#include <cerrno>
#include <signal.h>

namespace quorix::test {

bool processExists(qint64 pid)
{
    // Signal 0 only asks: ESRCH once the process has exited and been reaped.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

} // namespace quorix::test
