#pragma once

#include <QFlags>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quorix {

// What automatic renting asks of the machine at one poll, and the one value that answers it. The
// platform reads it off the GUI thread and hands it back there (platform/Presence.h); the state layer
// decides on it (state/AutoRenter.h).
enum class MachineSource : unsigned {
    Idle = 1U << 0,       // the time since the last input
    Lock = 1U << 1,       // whether the session is locked
    FullScreen = 1U << 2, // whether a program shows full screen in front
    Power = 1U << 3,      // whether the machine runs on battery
    Programs = 1U << 4,   // which of the listed programs run
};
Q_DECLARE_FLAGS(MachineSources, MachineSource)
Q_DECLARE_OPERATORS_FOR_FLAGS(MachineSources)

struct MachineQuestion
{
    MachineSources sources;
    QStringList programs; // the names the owner listed, for MachineSource::Programs
};

struct MachineReading
{
    std::optional<std::chrono::milliseconds> idle; // nullopt: this desktop tells no idle time
    bool locked = false;
    bool fullScreen = false;
    std::optional<bool> onBattery; // nullopt: no battery, or nothing tells
    QStringList runningPrograms;   // of the programs asked about, the names of those that run
    // Asked for, but not answered in time or answered with nonsense: "cannot read" for this poll.
    MachineSources unreadable;
};

// An idle time is believed between zero and a year; anything else is a desktop's mistake (a signed
// answer read as unsigned, a clock put back) and reads as "cannot read".
inline constexpr std::chrono::milliseconds kLongestIdleTime = std::chrono::hours(24 * 365);
std::optional<std::chrono::milliseconds> checkedIdleTime(qint64 milliseconds);

// Whether a program the owner listed is the running one: case-insensitive, with or without ".exe",
// with or without a folder, and a name cut to the 15 characters Linux keeps of a process's name
// matches the longer one.
bool programMatches(const QString& listed, const QString& running);
// The same without the 15-character rule: the running name is the listed one.
bool programMatchesExactly(const QString& listed, const QString& running);
// Linux keeps the first 15 bytes of a process's name.
inline constexpr qsizetype kCutProcessName = 15;

} // namespace quorix

Q_DECLARE_METATYPE(quorix::MachineReading)
