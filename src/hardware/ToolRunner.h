#pragma once

#include "common/Limits.h"
#include "hardware/ToolError.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>

namespace quorix {

// What a tool gave back once it exited on its own.
struct ToolOutput
{
    int exitCode = 0;
    QString standardOutput;
};

// How long a tool may run before it is ended and counts as failed.
inline constexpr std::chrono::milliseconds defaultToolTimeout = limits::kToolTime;

// The absolute path of `name` found in the absolute folders of PATH, or an empty text. Never the current
// folder or the program's own folder, where a planted file of the same name would run with our rights.
QString findTool(const QString& name);

// Runs `name` from PATH with `arguments`, without a shell, standard input empty and standard error
// discarded. Completes on the event loop, never before it returns, with the exit code and the standard
// output decoded in the system's text encoding; fails with ToolError. A tool still running when the
// application leaves its event loop is ended then, and one still running when the program ends in any
// other way is ended by the system.
QFuture<ToolOutput> runTool(const QString& name, const QStringList& arguments);

// Tests shorten the time limit; zero or less restores the default.
void setToolTimeoutForTesting(std::chrono::milliseconds timeout);

} // namespace quorix
