#include "platform/ProgramEnd.h"

#include "common/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorix::platform {
namespace {

// The write end is all a signal handler may touch: the event loop reads the other end.
int signalPipe[2] = {-1, -1};

extern "C" void onTerminationRequest(int)
{
    const int saved = errno;
    const char byte = 1;
    // Nothing to do if the pipe is full: a request is already waiting to be read.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void endWithProgram(QProcess& process)
{
    const pid_t program = ::getpid();
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    process.setChildProcessModifier([program] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program ended before the line above took effect: nobody is left to read this tool.
        if (::getppid() != program)
            ::_exit(127);
    });
}

void exitOnTerminationRequest()
{
    if (signalPipe[0] != -1)
        return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        logLine(QStringLiteral("Termination requests: no pipe (%1); SIGTERM ends the program at once")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        logLine(QStringLiteral("Asked to end: leaving"));
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace quorix::platform
