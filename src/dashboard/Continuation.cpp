#include "dashboard/Continuation.h"

#include "dashboard/DashboardPageState.h"
#include "service/ApiError.h"

#include <QObject>

namespace quorix {

QObject* continuationContext()
{
    // Created on first use by the UI thread, the only thread the dashboard runs on; never destroyed
    // before exit, so no continuation can outlive it.
    static QObject* const context = new QObject;
    return context;
}

bool stillMounted(const QPointer<DashboardPageState>& state)
{
    return state && state->isMounted();
}

QString errorDescription(const std::exception& error)
{
    if (const auto* apiError = dynamic_cast<const ApiError*>(&error))
        return apiError->message();
    return QString::fromUtf8(error.what());
}

} // namespace quorix
