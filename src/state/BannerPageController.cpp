#include "state/BannerPageController.h"

namespace quorix {

BannerPageController::BannerPageController(QObject* parent)
    : QObject(parent)
{
}

void BannerPageController::animateToPage(int page, std::chrono::milliseconds duration, QEasingCurve::Type curve)
{
    if (m_disposed)
        return;
    emit animateRequested(page, static_cast<int>(duration.count()), curve);
}

void BannerPageController::dispose()
{
    m_disposed = true;
}

} // namespace quorix
