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

} // namespace quorix
