#pragma once

#include "common/DialogHost.h"

namespace quorix {

// The rental session's two dialogs, as values the navigator (or the page) shows.
// Error: an error icon and "Error" in the error colour, the message, one "Got it" button.
DialogSpec errorDialog(const QString& message);
// Session ended: "Session profit: R$" with two decimals, one "OK" button.
DialogSpec sessionEndedDialog(double sessionProfit);

} // namespace quorix
