/*
 * Defines the logging category the hand-over code reports through.
 */
#include "app/AppLog.h"

namespace quorix {

// Info and above show by default; debug needs a logging rule.
Q_LOGGING_CATEGORY(lcApp, "quorix.app", QtInfoMsg)

} // namespace quorix
