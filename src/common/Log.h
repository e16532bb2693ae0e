#pragma once

#include <QString>

#include <functional>

namespace quorix {

// One plain line on standard output: the only channel for the program's own log lines. Control
// characters in it are written escaped (escapedForLog), so the entry stays one line.
void logLine(const QString& line);

// Tests capture log lines here; an empty sink restores standard output.
using LogSink = std::function<void(const QString&)>;
void setLogSinkForTesting(LogSink sink);

} // namespace quorix
