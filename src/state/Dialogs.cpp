#include "state/Dialogs.h"

#include "common/Money.h"

namespace quorix {

DialogSpec errorDialog(const QString& message)
{
    return DialogSpec{DialogSpec::Kind::Error, QStringLiteral("Error"), message, QStringLiteral("Got it")};
}

DialogSpec sessionEndedDialog(double sessionProfit)
{
    return DialogSpec{DialogSpec::Kind::Info, QStringLiteral("Session Ended"),
                      QStringLiteral("Session profit: ") + formatMoney(sessionProfit), QStringLiteral("OK")};
}

DialogSpec exitQuestion()
{
    return DialogSpec{DialogSpec::Kind::Info, QStringLiteral("Rental session running"),
                      QStringLiteral("A rental session is running. Exit anyway?"), QStringLiteral("Exit")};
}

DialogSpec logoutQuestion()
{
    return DialogSpec{DialogSpec::Kind::Info, QStringLiteral("Rental session running"),
                      QStringLiteral("A rental session is running. Log out anyway?"), QStringLiteral("Log out")};
}

DialogSpec signInExpiredNotice()
{
    return DialogSpec{DialogSpec::Kind::Info, QStringLiteral("Signed out"),
                      QStringLiteral("The service no longer accepts this sign-in. Sign in again to go on renting."),
                      QStringLiteral("OK")};
}

} // namespace quorix
