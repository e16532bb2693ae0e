// What one reading of the listed programs costs with many processes running, in CPU time of the thread
// that reads and of the screen's thread that asks.
// usage: process_list_bench [processes (5000)] [runs (20)] [--no-wait]
// (--no-wait leaves out the readings once the processes are older than 30 s, which waits 31 s for them)
// It starts that many children of its own (each one paused under a name of its own), reads, prints the
// figures, and ends them.
#include "platform/Presence.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorix;

namespace {

double threadCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Every name of every process of this user, as a reading did before it was asked about listed names
// only: comm and the exe link of each.
QStringList allNames()
{
    QSet<QString> names;
    DIR* proc = ::opendir("/proc");
    const uid_t me = ::getuid();
    while (const dirent* entry = ::readdir(proc)) {
        const char* pid = entry->d_name;
        if (pid[0] < '0' || pid[0] > '9')
            continue;
        const int folder = ::openat(::dirfd(proc), pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            continue;
        struct stat owner = {};
        if (::fstat(folder, &owner) == 0 && owner.st_uid == me) {
            char comm[64];
            const int fd = ::openat(folder, "comm", O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                const ssize_t got = ::read(fd, comm, sizeof comm);
                ::close(fd);
                if (got > 1)
                    names.insert(QString::fromUtf8(comm, got - 1).toLower());
            }
            char target[4096];
            const ssize_t length = ::readlinkat(folder, "exe", target, sizeof target);
            if (length > 0) {
                const QByteArray path(target, length);
                names.insert(QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1)).toLower());
            }
        }
        ::close(folder);
    }
    ::closedir(proc);
    return QStringList(names.cbegin(), names.cend());
}

struct Figures
{
    double median = 0;
    double worst = 0;
};

template<typename Read>
Figures measure(int runs, Read read)
{
    std::vector<double> costs;
    for (int i = 0; i < runs; ++i) {
        const double before = threadCpuMs();
        read();
        costs.push_back(threadCpuMs() - before);
    }
    std::sort(costs.begin(), costs.end());
    return {costs[costs.size() / 2], costs.back()};
}

} // namespace

int main(int argc, char** argv)
{
    const int processes = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool waitForAge = argc <= 3 || std::strcmp(argv[3], "--no-wait") != 0;

    // The children first, before Qt starts threads of its own.
    std::vector<pid_t> children;
    children.reserve(size_t(processes));
    for (int i = 0; i < processes; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            char name[32]; // the kernel keeps 15 bytes of it
            std::snprintf(name, sizeof name, "worker-%d", i);
            ::prctl(PR_SET_NAME, name);
            ::pause();
            ::_exit(0);
        }
        if (child < 0) {
            std::fprintf(stderr, "could start only %d processes\n", i);
            break;
        }
        children.push_back(child);
    }

    QCoreApplication app(argc, argv);
    std::printf("%zu processes of this user, %d runs each; CPU time of the reading thread, median / worst:\n",
                children.size(), runs);
    const auto print = [](const char* what, Figures figures) {
        std::printf("  %-58s %7.2f ms / %7.2f ms\n", what, figures.median, figures.worst);
    };
    print("no program listed", measure(runs, [] { platform::runningListedPrograms({}); }));
    // The first reading reads every process; the next ones only those that started since (every 30 s
    // all of them again).
    print("one listed program, not running: the first reading",
          measure(1, [] { platform::runningListedPrograms({QStringLiteral("Racer.exe")}); }));
    print("one listed program, not running: the readings after it",
          measure(runs, [] { platform::runningListedPrograms({QStringLiteral("Racer.exe")}); }));
    print("one listed program whose cut name many processes share",
          measure(runs, [] { platform::runningListedPrograms({QStringLiteral("worker-12345678901")}); }));
    print("64 listed programs, none running", measure(runs, [] {
              QStringList listed;
              for (int i = 0; i < 64; ++i)
                  listed << QStringLiteral("game-number-%1.exe").arg(i);
              platform::runningListedPrograms(listed);
          }));
    print("one listed program, running (found, then stops)",
          measure(runs, [] { platform::runningListedPrograms({QStringLiteral("process_list_bench")}); }));
    // A process seen less than 30 s ago has its name read on every reading (it may rename itself soon
    // after it started): the children are all young until then. Once they are older, as most processes
    // of a desktop are, a reading reads only the ones that started since.
    if (waitForAge) {
        std::printf("  (waiting 31 s for the processes to grow old)\n");
        ::sleep(31);
        print("one listed program, not running: the processes older than 30 s", measure(runs, [] {
                  platform::runningListedPrograms({QStringLiteral("Racer.exe")});
              }));
    }
    print("every name of every process (the reading before)", measure(runs, [] { allNames(); }));

    // Through the reader, as automatic renting asks: the screen's thread only asks and takes the answer.
    const std::unique_ptr<platform::MachineReader> reader = platform::makeMachineReader();
    const QDeadlineTimer patience(10'000);
    while (!reader->isFoundOut() && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!reader->isFoundOut())
        std::printf("  the reader did not find out what this desktop tells\n");
    std::vector<double> asking;
    std::vector<double> waiting;
    int unreadable = 0;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        const double before = threadCpuMs();
        // The answer never comes within read(): the loop runs until it came.
        reader->read({MachineSource::Programs, {QStringLiteral("Racer.exe")}},
                     [&loop, &unreadable](const MachineReading& reading) {
                         unreadable += reading.unreadable ? 1 : 0;
                         loop.quit();
                     });
        loop.exec();
        asking.push_back(threadCpuMs() - before);
        waiting.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(asking.begin(), asking.end());
    std::sort(waiting.begin(), waiting.end());
    std::printf("  through the reader: the screen's thread %.2f ms CPU (median), the answer after %.2f ms"
                " (%d of %d unreadable)\n",
                asking[asking.size() / 2], waiting[waiting.size() / 2], unreadable, runs);

    // Where the CPU went, thread by thread.
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            char path[300];
            std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", task->d_name);
            if (FILE* stat = std::fopen(path, "r")) {
                char line[1024] = {};
                if (std::fgets(line, sizeof line, stat)) {
                    // comm is in parentheses; utime and stime are fields 14 and 15.
                    const char* close = std::strrchr(line, ')');
                    unsigned long long user = 0;
                    unsigned long long system = 0;
                    if (close && std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                                             &system) == 2)
                        std::printf("  thread %.*s: %.0f ms CPU in all\n", int(close - std::strchr(line, '(') - 1),
                                    std::strchr(line, '(') + 1,
                                    double(user + system) * 1000.0 / double(::sysconf(_SC_CLK_TCK)));
                }
                std::fclose(stat);
            }
        }
        ::closedir(tasks);
    }

    for (const pid_t child : children)
        ::kill(child, SIGKILL);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    return 0;
}
