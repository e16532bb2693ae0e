/*
 * Walks the power supply entries in sysfs, reading each one's type and then its scope, until one
 * passes both tests.
 */
#include "platform/unix/PowerSupply.h"
#include "platform/unix/Sysfs.h"

#include <QDir>

namespace quorix::platform {

bool hasSystemBattery(const QString& root)
{
    const QString folder = sysfsBase(root) + QStringLiteral("/sys/class/power_supply");
    const QStringList supplies = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& supply : supplies) {
        const QString base = folder + u'/' + supply;
        if (readSysfsAttribute(base + QStringLiteral("/type")) != QLatin1String("Battery"))
            continue;
        // Only "Device" rules a battery out; any other scope text, even an empty one, counts as
        // powering the machine.
        if (readSysfsAttribute(base + QStringLiteral("/scope")).compare(QLatin1String("Device"), Qt::CaseInsensitive) ==
            0)
            continue;
        return true;
    }
    // Also reached when the folder is missing, since its listing is then empty.
    return false;
}

} // namespace quorix::platform
