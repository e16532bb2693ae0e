/*
 * Forwards page-move requests as a signal until a one-way flag silences them.
 */
#include "state/BannerPageController.h"

namespace quorix {

BannerPageController::BannerPageController(QObject* parent)
    : QObject(parent)
{
}

void BannerPageController::animateToPage(int page, std::chrono::milliseconds duration, QEasingCurve::Type curve)
{
    if (_disposed)
        return;
    // The millisecond count narrows to int, so longer durations would not survive.
    emit animateRequested(page, static_cast<int>(duration.count()), curve);
}

void BannerPageController::dispose()
{
    _disposed = true;
}

} // namespace quorix
