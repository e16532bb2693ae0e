#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace quorix::platform {

struct DBusTarget
{
    QString service;
    QString path;
    QString interface;
};

// What came back: the first value of the answer, or nothing, and then whether the service answered
// at all (an error answer: it did; no bus, or no answer in time: it did not).
struct DBusReply
{
    std::optional<QVariant> value;
    bool answered = false;
};
using DBusAnswer = std::function<void(const DBusReply&)>;

// Calls `method` without waiting: `done` runs later on `context`'s thread (never within this call,
// and not at all once `context` is gone). A service that does not answer within `patience` counts as
// absent.
void callDBus(const QDBusConnection& bus,
              const DBusTarget& target,
              const QString& method,
              const QVariantList& arguments,
              std::chrono::milliseconds patience,
              QObject* context,
              DBusAnswer done);

// A property of `target.interface` read through org.freedesktop.DBus.Properties, the same way.
void readDBusProperty(const QDBusConnection& bus,
                      const DBusTarget& target,
                      const QString& name,
                      std::chrono::milliseconds patience,
                      QObject* context,
                      DBusAnswer done);

// An idle time in milliseconds as a desktop answers it: any integer type, read as its own type (a
// signed -5 stays negative), within checkedIdleTime's bounds; nullopt for anything else.
std::optional<std::chrono::milliseconds> idleTimeFromDBus(const QVariant& value);

} // namespace quorix::platform
