#include "platform/ProgramEnd.h"

#include "common/Log.h"

#include <QProcess>

#include <windows.h>

#include <tlhelp32.h>

namespace quorix::platform {
namespace {

// The one job the program's tools run in. Its handle is never closed by hand and is not inherited: the
// system closes it when the program ends, however it ends, and then ends every process in the job.
HANDLE toolJob()
{
    static const HANDLE job = [] {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        if (!created)
            return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(created);
            return HANDLE(nullptr);
        }
        return created;
    }();
    return job;
}

// Lets a process created suspended run: its threads are resumed (a new process has the one).
bool resumeThreads(DWORD processId)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool resumed = false;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId)
            continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            resumed = ResumeThread(thread) != DWORD(-1) || resumed;
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    return resumed;
}

} // namespace

void endWithProgram(QProcess& process)
{
    // Created suspended and put in the job before it runs a single instruction, so that nothing it
    // starts escapes the job either.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_SUSPENDED; });
    QObject::connect(
        &process, &QProcess::started, &process,
        [&process] {
            const auto id = static_cast<DWORD>(process.processId());
            HANDLE job = toolJob();
            HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, id);
            const bool tied = job && child && AssignProcessToJobObject(job, child);
            const DWORD error = tied ? 0 : GetLastError();
            if (child)
                CloseHandle(child);
            if (!tied)
                logLine(QStringLiteral("Tool %1 runs outside the program's job (error %2): it may outlive the program")
                            .arg(process.program())
                            .arg(error));
            if (!resumeThreads(id)) {
                logLine(QStringLiteral("Tool %1 could not be resumed: ended").arg(process.program()));
                process.kill();
            }
        },
        Qt::DirectConnection);
}

void exitOnTerminationRequest()
{
    // A windowed program gets no termination signal on Windows: the session's end reaches Qt as window
    // messages, and an ended process takes its tools along through the job above.
}

} // namespace quorix::platform
