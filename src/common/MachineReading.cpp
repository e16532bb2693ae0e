/*
 * Checks raw values about the machine: an idle time must lie within its bounds, and a listed
 * program name is compared with a running one. Both names are first reduced to a lower-case file
 * name; one shared comparison then serves the two public matchers, which differ only in whether a
 * cut process name may match.
 */
#include "common/MachineReading.h"

#include <algorithm>

namespace quorix {
namespace {

QString fileNamePart(QString name)
{
    name = name.trimmed();
    // Without a separator both searches give -1, so the whole name is kept.
    const qsizetype folder = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(folder + 1).toLower();
}

QString withoutExe(QString name)
{
    // Case-sensitive, so the name must have been through fileNamePart first.
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return name;
}

} // namespace

std::optional<std::chrono::milliseconds> checkedIdleTime(qint64 milliseconds)
{
    if (milliseconds < 0 || milliseconds > kLongestIdleTime.count())
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

namespace {

bool matches(const QString& listed, const QString& running, bool cut)
{
    const QString name = withoutExe(fileNamePart(listed));
    const QString runningName = fileNamePart(running);
    if (name.isEmpty() || runningName.isEmpty())
        return false;
    const QString runningBase = withoutExe(runningName);
    // "game" and "game.exe" both stand for the program, and either may be what the system lists.
    for (const QString& candidate : {name, QString(name + QStringLiteral(".exe"))}) {
        if (candidate == runningName || candidate == runningBase)
            return true;
        // Only a running name of exactly 15 characters can be a cut one: "verylonggamenam" matches
        // a listed "verylonggamename".
        if (cut && runningName.size() == kCutProcessName && candidate.size() > kCutProcessName &&
            candidate.startsWith(runningName))
            return true;
    }
    return false;
}

} // namespace

bool programMatches(const QString& listed, const QString& running)
{
    return matches(listed, running, true);
}

bool programMatchesExactly(const QString& listed, const QString& running)
{
    return matches(listed, running, false);
}

} // namespace quorix
