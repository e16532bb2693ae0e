/*
 * Turns the status of automatic renting into the one line shown to the owner, translated through
 * the fixed context AutoRentStatus; the kind picks the sentence, and the program or time fields
 * are read just for the kinds that show them.
 */
#include "state/AutoRentStatus.h"

#include <QCoreApplication>

namespace quorix {
namespace {

QString clockTime(const QDateTime& when)
{
    // Converted to local time and cut to hours and minutes, so a time on the next day shows
    // without its date.
    return when.toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace

QString autoRentLine(const AutoRentStatus& status)
{
    using Kind = AutoRentStatus::Kind;
    switch (status.kind) {
    case Kind::Off:
        return {};
    case Kind::Unavailable:
        return QCoreApplication::translate("AutoRentStatus", "Automatic renting is not available on this desktop.");
    case Kind::WaitingForAway:
        return QCoreApplication::translate("AutoRentStatus", "Waiting: you're using this PC");
    case Kind::FullScreen:
        return QCoreApplication::translate("AutoRentStatus", "Waiting: a full-screen program is open");
    case Kind::ProgramRunning:
        return QCoreApplication::translate("AutoRentStatus", "Waiting: %1 is running").arg(status.program);
    case Kind::OnBattery:
        return QCoreApplication::translate("AutoRentStatus", "Waiting: on battery");
    case Kind::Paused:
        return QCoreApplication::translate("AutoRentStatus", "Paused until %1").arg(clockTime(status.pausedUntil));
    case Kind::OwnerEnded:
        return QCoreApplication::translate("AutoRentStatus", "Waiting: you ended the last session");
    case Kind::HeldBack:
        return QCoreApplication::translate("AutoRentStatus", "Waiting: renting again at %1")
            .arg(clockTime(status.nextTry));
    case Kind::NotReady:
        return QCoreApplication::translate("AutoRentStatus", "Waiting: the graphics adapter is not known yet");
    case Kind::Renting:
        return QCoreApplication::translate("AutoRentStatus", "Renting while you're away");
    }
    // Reached just by a kind outside the enum; without a default label the compiler can warn when
    // a new Kind has no line.
    return {};
}

} // namespace quorix
