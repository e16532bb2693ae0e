#pragma once

#include "common/DialogHost.h"

namespace quorix {

// The rental session's dialogs and questions, as values the navigator (or the page) shows.
// Error: an error icon and "Error" in the error colour, the message, one "Got it" button.
DialogSpec errorDialog(const QString& message);
// Session ended: "Session profit: R$" with two decimals, one "OK" button.
DialogSpec sessionEndedDialog(double sessionProfit);
// Asked (ui/dialog's question, with "Cancel" beside the button) before the program ends or the owner
// signs out while a rental session runs: "Exit" or "Log out" confirms.
DialogSpec exitQuestion();
DialogSpec logoutQuestion();
// Told when the service ends the sign-in (a 401) while nobody sees the window.
DialogSpec signInExpiredNotice();

} // namespace quorix
