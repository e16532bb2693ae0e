// What Windows itself reports about a running process, for bench/footprint/run-windows: the working set
// and its peak, the private bytes (PrivateUsage) and the pagefile charge, the handle and thread counts and
// the CPU time (kernel + user). The process is named by its Windows process id or by its executable's
// name (every running copy is reported then, one line each).
//
// usage: quorix-process-figures.exe PID|NAME.exe
// Prints "pid=… name=… working_set_kib=… peak_working_set_kib=… private_kib=… pagefile_kib=… handles=…
// threads=… kernel_us=… user_us=…"; a figure the system would not give reads "-". Exit code 1 when no
// such process runs or none could be opened, 2 on a bad argument.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Entry
{
    DWORD pid = 0;
    DWORD threads = 0;
    std::wstring name;
};

std::vector<Entry> runningProcesses()
{
    std::vector<Entry> entries;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        entries.push_back({entry.th32ProcessID, entry.cntThreads, entry.szExeFile});
    CloseHandle(snapshot);
    return entries;
}

std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string kib(SIZE_T bytes)
{
    return std::to_string(static_cast<unsigned long long>(bytes) / 1024);
}

unsigned long long microseconds(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart / 10; // FILETIME counts 100 ns
}

// Prints the line of one process; false when it cannot be opened at all.
bool report(const Entry& entry)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.pid);
    if (!process) {
        std::fprintf(stderr, "process-figures: cannot open process %lu (error %lu)\n",
                     static_cast<unsigned long>(entry.pid), static_cast<unsigned long>(GetLastError()));
        return false;
    }
    std::string workingSet = "-", peakWorkingSet = "-", privateBytes = "-", pagefile = "-";
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
        workingSet = kib(memory.WorkingSetSize);
        peakWorkingSet = kib(memory.PeakWorkingSetSize);
        privateBytes = kib(memory.PrivateUsage);
        pagefile = kib(memory.PagefileUsage);
    }
    std::string handles = "-";
    DWORD handleCount = 0;
    if (GetProcessHandleCount(process, &handleCount))
        handles = std::to_string(handleCount);
    std::string kernel = "-", user = "-";
    FILETIME created, exited, kernelTime, userTime;
    if (GetProcessTimes(process, &created, &exited, &kernelTime, &userTime)) {
        kernel = std::to_string(microseconds(kernelTime));
        user = std::to_string(microseconds(userTime));
    }
    CloseHandle(process);
    std::printf("pid=%lu name=%s working_set_kib=%s peak_working_set_kib=%s private_kib=%s pagefile_kib=%s "
                "handles=%s threads=%lu kernel_us=%s user_us=%s\n",
                static_cast<unsigned long>(entry.pid), utf8(entry.name).c_str(), workingSet.c_str(),
                peakWorkingSet.c_str(), privateBytes.c_str(), pagefile.c_str(), handles.c_str(),
                static_cast<unsigned long>(entry.threads), kernel.c_str(), user.c_str());
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 || argv[1][0] == L'\0') {
        std::fprintf(stderr, "usage: quorix-process-figures PID|NAME.exe\n");
        return 2;
    }
    const std::wstring wanted = argv[1];
    wchar_t* end = nullptr;
    const unsigned long pid = std::wcstoul(wanted.c_str(), &end, 10);
    const bool byPid = end && *end == L'\0';

    bool found = false;
    bool reported = false;
    for (const Entry& entry : runningProcesses()) {
        const bool match = byPid ? entry.pid == pid : lstrcmpiW(entry.name.c_str(), wanted.c_str()) == 0;
        if (!match)
            continue;
        found = true;
        reported = report(entry) || reported;
    }
    if (!found)
        std::fprintf(stderr, "process-figures: no running process %s\n", utf8(wanted).c_str());
    std::fflush(stdout);
    return reported ? 0 : 1;
}
