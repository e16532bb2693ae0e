#include "platform/Presence.h"

#include "platform/unix/DBusCall.h"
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
        if (readSysfsAttribute(base + QStringLiteral("/scope")).compare(QLatin1String("Device"), Qt::CaseInsensitive) ==
            0)
            continue;
        return true;
    }
    return false;
}

std::optional<bool> upowerOnBattery()
{
    const std::optional<QVariant> onBattery =
        readDBusProperty(QDBusConnection::systemBus(),
                         {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
                          QStringLiteral("org.freedesktop.UPower")},
                         QStringLiteral("OnBattery"));
    if (!onBattery || onBattery->userType() != QMetaType::Bool)
        return std::nullopt;
    return onBattery->toBool();
}

std::optional<bool> isOnBatteryPower()
{
    // A desktop machine has no battery, whatever UPower says about its UPS or its mouse.
    if (!hasSystemBattery(QStringLiteral("/")))
        return std::nullopt;
    return upowerOnBattery();
}

} // namespace quorix::platform
