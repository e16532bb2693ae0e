/*
 * Makes D-Bus method calls without blocking and hands each outcome to a callback as a DBusReply.
 * callDBus does the sending, and readDBusProperty builds on it, calling the standard Get method
 * and unwrapping the result before passing it on. idleTimeFromDBus stands apart and turns a
 * received value into a bounded idle time.
 */
#include "platform/unix/DBusCall.h"

#include "common/MachineReading.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace quorix::platform {

void callDBus(const QDBusConnection& bus,
              const DBusTarget& target,
              const QString& method,
              const QVariantList& arguments,
              std::chrono::milliseconds patience,
              QObject* context,
              DBusAnswer done)
{
    if (!bus.isConnected()) {
        // The zero timer defers the callback to the event loop, so callDBus returns first here
        // too. The empty reply reads as not answered.
        QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(target.service, target.path, target.interface, method);
    call.setArguments(arguments);
    // The watcher is a child of context, so it goes with it if the answer is still outstanding.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(patience.count())), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         // Deletion is deferred because the watcher is still emitting its signal
                         // and its reply is read next.
                         watcher->deleteLater();
                         const QDBusMessage answer = watcher->reply();
                         DBusReply reply;
                         if (answer.type() == QDBusMessage::ReplyMessage) {
                             reply.answered = true;
                             // A method that returns nothing leaves value empty while answered is
                             // true.
                             if (!answer.arguments().isEmpty())
                                 reply.value = answer.arguments().constFirst();
                         } else {
                             // Qt makes up NoReply (and Disconnected) itself; any other error is the service's.
                             const QDBusError::ErrorType error = QDBusError(answer).type();
                             // An UnknownMethod error, for example, gives answered true with no
                             // value.
                             reply.answered = error != QDBusError::NoReply && error != QDBusError::Timeout &&
                                              error != QDBusError::Disconnected;
                         }
                         done(reply);
                     });
}

void readDBusProperty(const QDBusConnection& bus,
                      const DBusTarget& target,
                      const QString& name,
                      std::chrono::milliseconds patience,
                      QObject* context,
                      DBusAnswer done)
{
    const DBusTarget properties{target.service, target.path, QStringLiteral("org.freedesktop.DBus.Properties")};
    callDBus(bus, properties, QStringLiteral("Get"), {target.interface, name}, patience, context,
             [done = std::move(done)](DBusReply reply) {
                 // Get answers a variant, which arrives wrapped once more.
                 if (reply.value && reply.value->userType() == qMetaTypeId<QDBusVariant>())
                     reply.value = reply.value->value<QDBusVariant>().variant();
                 // Errors and empty answers pass through unchanged.
                 done(reply);
             });
}

std::optional<std::chrono::milliseconds> idleTimeFromDBus(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong milliseconds = value.toULongLong();
        // Compared while still unsigned: 2^64 - 5 would turn into -5 in the cast to qint64 below.
        if (milliseconds > qulonglong(kLongestIdleTime.count()))
            return std::nullopt;
        return checkedIdleTime(qint64(milliseconds));
    }
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return checkedIdleTime(value.toLongLong());
    default:
        // Text such as "5000", doubles and booleans end here, although QVariant could convert
        // them.
        return std::nullopt;
    }
}

} // namespace quorix::platform
