#include "hardware/ToolRunner.h"

#include "common/Limits.h"
#include "platform/ProgramEnd.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace quorix {
namespace {

std::chrono::milliseconds& toolTimeout()
{
    static std::chrono::milliseconds timeout = defaultToolTimeout;
    return timeout;
}

// One run from start to settlement; the promise is settled exactly once.
struct ToolRun
{
    QPromise<ToolOutput> promise;
    bool settled = false;
    bool timedOut = false;
    // Read as it arrives, so that nothing beyond the cap is ever held.
    QByteArray standardOutput;

    void succeed(ToolOutput output)
    {
        if (settled)
            return;
        settled = true;
        promise.addResult(std::move(output));
        promise.finish();
    }
    void fail(const QString& message)
    {
        if (settled)
            return;
        settled = true;
        promise.setException(std::make_exception_ptr(ToolError(message)));
        promise.finish();
    }
};

// Moves what the tool printed so far into the run. Past the cap the tool is ended and the run fails;
// returns whether the run may still succeed.
bool collectOutput(QProcess* process, ToolRun& run, const QString& name)
{
    if (run.settled)
        return false;
    run.standardOutput += process->readAllStandardOutput();
    if (run.standardOutput.size() <= limits::kToolOutputBytes)
        return true;
    run.standardOutput.clear();
    run.fail(name + QStringLiteral(" printed more than %1 bytes").arg(limits::kToolOutputBytes));
    process->kill();
    return false;
}

void watch(QProcess* process, const std::shared_ptr<ToolRun>& run, const QString& name)
{
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    limit->setInterval(toolTimeout());
    QObject::connect(limit, &QTimer::timeout, process, [process, run] {
        run->timedOut = true;
        process->kill();
    });
    QObject::connect(process, &QProcess::started, limit, qOverload<>(&QTimer::start));
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process, run, name] { collectOutput(process, *run, name); });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, run, name](QProcess::ProcessError error) {
        // Only a failed start ends the run here; every other error is followed by finished().
        if (error != QProcess::FailedToStart)
            return;
        run->fail(name + QStringLiteral(" could not be started: ") + process->errorString());
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, run, name](int exitCode, QProcess::ExitStatus status) {
                         if (run->timedOut)
                             run->fail(name + QStringLiteral(" did not exit in time"));
                         else if (status == QProcess::CrashExit)
                             run->fail(name + QStringLiteral(" crashed"));
                         else if (collectOutput(process, *run, name))
                             run->succeed({exitCode, QString::fromLocal8Bit(run->standardOutput)});
                         process->deleteLater();
                     });
}

} // namespace

QString findTool(const QString& name)
{
    // A relative PATH entry such as "." is the current folder in disguise: only absolute folders count.
    QStringList folders;
    const QStringList entries = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (QDir::isAbsolutePath(entry))
            folders << entry;
    }
    // findExecutable() with no folders would read PATH itself, relative entries included.
    if (folders.isEmpty())
        return {};
    return QStandardPaths::findExecutable(name, folders);
}

QFuture<ToolOutput> runTool(const QString& name, const QStringList& arguments)
{
    auto run = std::make_shared<ToolRun>();
    run->promise.start();
    QFuture<ToolOutput> future = run->promise.future();

    // Parented to the application, and ended as it leaves its event loop: a tool still running then
    // (hung, say) does not outlive the program. Should the program end without leaving its loop (killed,
    // crashed), the system ends the tool (platform::endWithProgram).
    auto* process = new QProcess(QCoreApplication::instance());
    process->setArguments(arguments);
    // wmic waits for its standard input to close; standard error is not read, so it must not fill a pipe.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    platform::endWithProgram(*process);
    watch(process, run, name);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process, [process, run, name] {
        if (process->state() == QProcess::NotRunning)
            return;
        run->fail(name + QStringLiteral(" was ended: the program is leaving"));
        process->kill();
        process->waitForFinished(2000);
    });

    // Started from the event loop, so even a missing tool completes the future after this returns.
    QMetaObject::invokeMethod(
        process,
        [process, run, name] {
            const QString path = findTool(name);
            if (path.isEmpty()) {
                run->fail(name + QStringLiteral(" was not found on PATH"));
                process->deleteLater();
                return;
            }
            // The absolute path: given a bare name, Windows would search the program's and the current
            // folder before PATH.
            process->setProgram(path);
            process->start();
        },
        Qt::QueuedConnection);
    return future;
}

void setToolTimeoutForTesting(std::chrono::milliseconds timeout)
{
    toolTimeout() = timeout > std::chrono::milliseconds::zero() ? timeout : defaultToolTimeout;
}

} // namespace quorix
