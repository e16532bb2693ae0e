#include "platform/Presence.h"

#include <QSet>

#include <windows.h>

#include <tlhelp32.h>

namespace quorix::platform {

QStringList runningProgramNames()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    // This session's processes are the owner's: other users' sessions and the services (session 0)
    // are left out.
    DWORD ownSession = 0;
    const bool knowsSession = ProcessIdToSessionId(GetCurrentProcessId(), &ownSession);
    QSet<QString> names;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        DWORD session = 0;
        if (knowsSession && ProcessIdToSessionId(entry.th32ProcessID, &session) && session != ownSession)
            continue;
        const QString name = QString::fromWCharArray(entry.szExeFile).toLower();
        if (!name.isEmpty())
            names.insert(name);
    }
    CloseHandle(snapshot);
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    return sorted;
}

} // namespace quorix::platform
