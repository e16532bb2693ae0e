/*
 * Walks one snapshot of the system's processes and returns the lower-cased executable names that
 * match a listed entry, sorted and without repeats. Blank entries are dropped first; with none
 * left, or no snapshot, the list comes back empty. Each entry is ticked off at its first match, so
 * the walk ends early once all are found.
 */
#include "platform/Presence.h"

#include <windows.h>

#include <tlhelp32.h>

namespace quorix::platform {

QStringList runningListedPrograms(const QStringList& listed)
{
    QStringList wanted;
    for (const QString& name : listed) {
        if (!name.trimmed().isEmpty())
            wanted << name;
    }
    QStringList running;
    if (wanted.isEmpty())
        return running;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return running;
    // This session's processes are the owner's: other users' sessions and the services (session 0)
    // are left out. The session is asked only of the processes whose name matches.
    DWORD ownSession = 0;
    const bool knowsSession = ProcessIdToSessionId(GetCurrentProcessId(), &ownSession);
    QList<bool> found(wanted.size(), false);
    qsizetype left = wanted.size();
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && left > 0; more = Process32NextW(snapshot, &entry)) {
        const QString name = QString::fromWCharArray(entry.szExeFile).toLower();
        if (name.isEmpty())
            continue;
        std::optional<bool> mine;
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            if (found[i] || !programMatches(wanted[i], name))
                continue;
            // Asked at most once per process, at its first matching entry; if either session id
            // cannot be read, the process counts as this session's.
            if (!mine) {
                DWORD session = 0;
                mine = !knowsSession || !ProcessIdToSessionId(entry.th32ProcessID, &session) || session == ownSession;
            }
            if (!*mine)
                break;
            found[i] = true;
            --left;
            // Two entries may match one program: both are ticked off, the name is listed once.
            if (!running.contains(name))
                running << name;
        }
    }
    CloseHandle(snapshot);
    running.sort();
    return running;
}

} // namespace quorix::platform
