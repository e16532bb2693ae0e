/*
 * Builds the wording of the rental session's dialogs; showing them and acting on the answer is
 * left to the caller. Each text is looked up in the installed translation when its function is
 * called, so a spec already built keeps its words if the language changes later. The context
 * "quorix::Dialogs" and the source text together form the lookup key, so changing either one loses
 * the existing translation.
 */
#include "state/Dialogs.h"

#include "common/Money.h"

#include <QCoreApplication>

namespace quorix {

DialogSpec errorDialog(const QString& message)
{
    return DialogSpec{DialogSpec::Kind::Error, QCoreApplication::translate("quorix::Dialogs", "Error"), message,
                      QCoreApplication::translate("quorix::Dialogs", "Got it")};
}

DialogSpec sessionEndedDialog(double sessionProfit)
{
    // The amount is joined on after translation, so a translated label has to bring its own
    // trailing space.
    return DialogSpec{DialogSpec::Kind::Info, QCoreApplication::translate("quorix::Dialogs", "Session Ended"),
                      QCoreApplication::translate("quorix::Dialogs", "Session profit: ") + formatMoney(sessionProfit),
                      QCoreApplication::translate("quorix::Dialogs", "OK")};
}

DialogSpec exitQuestion()
{
    return DialogSpec{DialogSpec::Kind::Info, QCoreApplication::translate("quorix::Dialogs", "Rental session running"),
                      QCoreApplication::translate("quorix::Dialogs", "A rental session is running. Exit anyway?"),
                      QCoreApplication::translate("quorix::Dialogs", "Exit")};
}

DialogSpec logoutQuestion()
{
    return DialogSpec{DialogSpec::Kind::Info, QCoreApplication::translate("quorix::Dialogs", "Rental session running"),
                      QCoreApplication::translate("quorix::Dialogs", "A rental session is running. Log out anyway?"),
                      QCoreApplication::translate("quorix::Dialogs", "Log out")};
}

DialogSpec signInExpiredNotice()
{
    return DialogSpec{
        DialogSpec::Kind::Info, QCoreApplication::translate("quorix::Dialogs", "Signed out"),
        QCoreApplication::translate("quorix::Dialogs",
                                    "The service no longer accepts this sign-in. Sign in again to go on renting."),
        QCoreApplication::translate("quorix::Dialogs", "OK")};
}

} // namespace quorix
