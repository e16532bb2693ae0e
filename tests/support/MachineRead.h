#pragma once

#include "platform/Presence.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <memory>
#include <optional>

namespace quorix::test {

// One reading of a platform reader, waited for on the event loop (the screen's thread stays free, as
// in the program), with how long the answer took.
struct TimedReading
{
    std::optional<MachineReading> reading; // nullopt: no answer within the wait
    qint64 ms = 0;
};

inline TimedReading readMachine(platform::MachineReader& reader, MachineSources sources, QStringList programs = {},
                                int waitMs = 5000)
{
    auto got = std::make_shared<std::optional<MachineReading>>();
    QElapsedTimer clock;
    clock.start();
    reader.read({sources, programs}, [got](const MachineReading& reading) { *got = reading; });
    const QDeadlineTimer deadline(waitMs);
    while (!*got && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return {*got, clock.elapsed()};
}

// Waits until the reader found out which sources answer; false when it did not within the wait.
inline bool waitUntilFoundOut(platform::MachineReader& reader, int waitMs = 10000)
{
    const QDeadlineTimer deadline(waitMs);
    while (!reader.isFoundOut() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return reader.isFoundOut();
}

} // namespace quorix::test
