#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace quorix::platform {

// What the desktop tells over D-Bus is read on the GUI thread, so no call may wait long: a service
// that does not answer within this bound counts as absent.
inline constexpr int dbusCallTimeoutMs = 300;

struct DBusTarget
{
    QString service;
    QString path;
    QString interface;
};

// The first value of the answer to `method`; nullopt on no bus, an error answer or no answer in time.
std::optional<QVariant> callDBus(const QDBusConnection& bus,
                                 const DBusTarget& target,
                                 const QString& method,
                                 const QVariantList& arguments = {});

// A property of `target.interface` read through org.freedesktop.DBus.Properties; nullopt as above.
std::optional<QVariant> readDBusProperty(const QDBusConnection& bus, const DBusTarget& target, const QString& name);

} // namespace quorix::platform
