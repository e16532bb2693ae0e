#include "common/Log.h"

#include "common/DisplayText.h"

#include <cstdio>

namespace quorix {
namespace {
LogSink& sink()
{
    static LogSink s;
    return s;
}
} // namespace

void logLine(const QString& text)
{
    // One entry is one line: a CR or LF from outside (a header, an answer) must not start a forged one.
    const QString line = escapedForLog(text);
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setLogSinkForTesting(LogSink s)
{
    sink() = std::move(s);
}

} // namespace quorix
