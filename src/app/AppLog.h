#pragma once

#include <QLoggingCategory>

namespace quorix {

// Diagnostics of the application shell on standard error (never the program's log lines).
Q_DECLARE_LOGGING_CATEGORY(lcApp)

} // namespace quorix
