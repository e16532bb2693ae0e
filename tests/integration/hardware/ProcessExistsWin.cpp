/*
 * Asks Windows for the exit code: an id that cannot be opened counts as ended, STILL_ACTIVE as
 * running.
 */
#include "FakeToolbox.h"

#include <windows.h>

namespace quorix::test {

bool processExists(qint64 pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

} // namespace quorix::test
