#pragma once

#include <QPointer>
#include <QString>

#include <exception>

namespace quorix {

class DashboardPageState;

// The context object of every dashboard continuation. Qt 6.4 asserts when a continuation's context
// dies before its future completes, and a page may be destroyed with requests in flight; so the
// continuations run in this process-lifetime object and check a guarded pointer to the state.
QObject* continuationContext();

// Mounted: the state still exists and has not been disposed.
bool stillMounted(const QPointer<DashboardPageState>& state);

// What follows "Network error: " or " error: ": an ApiError's message, else what().
QString errorDescription(const std::exception& error);

} // namespace quorix
