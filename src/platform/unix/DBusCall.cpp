#include "platform/unix/DBusCall.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace quorix::platform {

std::optional<QVariant>
callDBus(const QDBusConnection& bus, const DBusTarget& target, const QString& method, const QVariantList& arguments)
{
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(target.service, target.path, target.interface, method);
    call.setArguments(arguments);
    const QDBusMessage answer = bus.call(call, QDBus::Block, dbusCallTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return std::nullopt;
    return answer.arguments().constFirst();
}

std::optional<QVariant> readDBusProperty(const QDBusConnection& bus, const DBusTarget& target, const QString& name)
{
    const DBusTarget properties{target.service, target.path, QStringLiteral("org.freedesktop.DBus.Properties")};
    const std::optional<QVariant> value = callDBus(bus, properties, QStringLiteral("Get"), {target.interface, name});
    if (!value)
        return std::nullopt;
    // Get answers a variant, which arrives wrapped once more.
    if (value->userType() == qMetaTypeId<QDBusVariant>())
        return value->value<QDBusVariant>().variant();
    return value;
}

} // namespace quorix::platform
