#include "platform/Presence.h"

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorix::platform {
namespace {

// The contents of a small file below a folder, at most `limit` bytes; empty when it cannot be read.
qsizetype readSmallFile(int folder, const char* name, char* buffer, qsizetype limit)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t got = 0;
    do {
        got = ::read(fd, buffer, size_t(limit));
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got > 0 ? qsizetype(got) : 0;
}

// The name of the executable a process runs, from its exe link; empty when it cannot be read (a
// process that changed its privileges, or one that ended).
QString executableName(int proc, const char* pid)
{
    char link[NAME_MAX + 8];
    std::snprintf(link, sizeof link, "%s/exe", pid);
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(proc, link, target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return {};
    QByteArray path(target, qsizetype(length));
    // An executable replaced on disk (an update) still runs under its old name.
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    return QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1)).toLower();
}

bool ownedByMe(int proc, const char* pid, uid_t me)
{
    struct stat owner = {};
    return ::fstatat(proc, pid, &owner, 0) == 0 && owner.st_uid == me;
}

// A listed name as the scan compares it: lower case, without a folder and without ".exe", in UTF-8.
QByteArray comparedName(const QString& listed)
{
    QString name = listed.trimmed();
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1).toLower();
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return name.toUtf8();
}

// Whether `comm` (lower case ASCII) can be the listed program at all: the same name, with or without
// ".exe", or the first 15 bytes of it. Per process this is all the scan does with the name; what it
// lets through is decided by programMatches.
bool mayMatch(const QByteArray& key, QByteArrayView comm)
{
    if (comm == key)
        return true;
    if (comm.endsWith(".exe") && comm.chopped(4) == key)
        return true;
    if (comm.size() == key.size() + 4 && comm.startsWith(key) && comm.endsWith(".exe"))
        return true;
    if (comm.size() == key.size() + 8 && comm.startsWith(key) && comm.endsWith(".exe.exe"))
        return true;
    if (comm.size() != kCutProcessName)
        return false;
    if (key.size() >= kCutProcessName)
        return QByteArrayView(key).first(kCutProcessName) == comm;
    // The cut may fall inside the ".exe" of a listed name without it.
    return key.size() + 4 > kCutProcessName && comm.startsWith(key) &&
           QByteArrayView(".exe").startsWith(comm.sliced(key.size()));
}

// What the scans saw of each process: its comm and when it was first seen, kept across scans so that a
// poll reads the names of the young processes only. A process often changes its name soon after it
// started (a launcher that execs the game, a Wine loader becoming "game.exe"): one seen less than
// kYoung ago is read again on every scan. One that execs another program much later keeps its pid and
// changes its comm: every kFullScan, each one is read again.
constexpr std::chrono::seconds kYoung{30};
constexpr std::chrono::seconds kFullScan{30};

struct SeenProcess
{
    QByteArray comm; // lower case
    std::chrono::steady_clock::time_point firstSeen;
};

struct Seen
{
    std::mutex lock;
    QHash<qint64, SeenProcess> processes; // by pid
    QDeadlineTimer fullScanDue;           // expired: read every process again
};

Seen& seen()
{
    static Seen instance;
    return instance;
}

bool isPid(const char* name)
{
    return name[0] >= '0' && name[0] <= '9' && name[std::strspn(name, "0123456789")] == '\0';
}

} // namespace

QStringList runningListedPrograms(const QStringList& listed)
{
    QStringList wanted;
    QList<QByteArray> keys;
    for (const QString& name : listed) {
        const QByteArray key = comparedName(name);
        if (key.isEmpty())
            continue;
        wanted << name;
        keys << key;
    }
    QStringList running;
    if (wanted.isEmpty())
        return running;
    DIR* procFolder = ::opendir("/proc");
    if (!procFolder)
        return running;
    const int proc = ::dirfd(procFolder);
    const uid_t me = ::getuid();
    QList<bool> found(wanted.size(), false);
    qsizetype left = wanted.size();
    Seen& cache = seen();
    std::lock_guard guard(cache.lock);
    const bool fullScan = cache.fullScanDue.hasExpired();
    if (fullScan)
        cache.fullScanDue.setRemainingTime(kFullScan);
    const auto now = std::chrono::steady_clock::now();
    QHash<qint64, SeenProcess> processes;
    processes.reserve(cache.processes.size() + 64);
    // Per process one small read (comm) unless its name is known and it is not young; the owner and the
    // exe link only for the few that match.
    while (left > 0) {
        const dirent* entry = ::readdir(procFolder);
        if (!entry)
            break;
        const char* pid = entry->d_name;
        if (!isPid(pid))
            continue;
        const qint64 number = std::strtoll(pid, nullptr, 10);
        char bytes[64];
        qsizetype size = 0;
        const auto known = cache.processes.constFind(number);
        const bool wasSeen = known != cache.processes.cend();
        const auto firstSeen = wasSeen ? known->firstSeen : now;
        if (wasSeen && !fullScan && now - firstSeen >= kYoung) {
            size = known->comm.size();
            std::memcpy(bytes, known->comm.constData(), size_t(size));
        } else {
            char path[NAME_MAX + 8];
            std::snprintf(path, sizeof path, "%s/comm", pid);
            size = readSmallFile(proc, path, bytes, sizeof bytes);
            if (size > 0 && bytes[size - 1] == '\n')
                --size;
            for (qsizetype i = 0; i < size; ++i) {
                const unsigned char c = static_cast<unsigned char>(bytes[i]);
                if (c >= 'A' && c <= 'Z')
                    bytes[i] = char(c - 'A' + 'a');
            }
        }
        if (size == 0)
            continue;
        processes.insert(number, {QByteArray(bytes, size), firstSeen});
        bool ascii = true;
        for (qsizetype i = 0; i < size && ascii; ++i)
            ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
        // Most processes end here: no listed name can be theirs.
        const QByteArrayView name(bytes, size);
        bool candidate = !ascii;
        for (qsizetype i = 0; i < keys.size() && !candidate; ++i)
            candidate = !found[i] && mayMatch(keys[i], name);
        if (!candidate)
            continue;
        const QString comm = QString::fromUtf8(bytes, size).toLower();
        std::optional<bool> mine;
        QString exe;
        bool exeRead = false;
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            if (found[i] || !programMatches(wanted[i], comm))
                continue;
            // The kernel cuts comm to 15 bytes: where only the cut name matches, the executable's own
            // name decides (it cannot be read for processes that changed their privileges: the cut
            // name stands then).
            QString name = comm;
            if (size == kCutProcessName && !programMatchesExactly(wanted[i], comm)) {
                if (!exeRead) {
                    exe = executableName(proc, pid);
                    exeRead = true;
                }
                if (!exe.isEmpty()) {
                    if (!programMatches(wanted[i], exe))
                        continue;
                    name = exe;
                }
            }
            if (!mine)
                mine = ownedByMe(proc, pid, me);
            if (!*mine)
                break;
            found[i] = true;
            --left;
            if (!running.contains(name))
                running << name;
        }
    }
    // A scan that stopped early goes on through the folder for the pids alone: what it did not reach is
    // kept, as long as it still runs; processes that ended are dropped.
    while (const dirent* entry = left == 0 ? ::readdir(procFolder) : nullptr) {
        if (!isPid(entry->d_name))
            continue;
        const qint64 number = std::strtoll(entry->d_name, nullptr, 10);
        const auto known = cache.processes.constFind(number);
        if (known != cache.processes.cend() && !processes.contains(number))
            processes.insert(number, *known);
    }
    ::closedir(procFolder);
    cache.processes = std::move(processes);
    running.sort();
    return running;
}

} // namespace quorix::platform
