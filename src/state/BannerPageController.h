#pragma once

#include <QEasingCurve>
#include <QObject>

#include <chrono>

namespace quorix {

// Moves the banner view without knowing it: the carousel tick asks for a page, the view animates.
class BannerPageController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BannerPageController)
public:
    explicit BannerPageController(QObject* parent = nullptr);

    void animateToPage(int page, std::chrono::milliseconds duration, QEasingCurve::Type curve);
    // After dispose() the controller requests nothing more.
    void dispose();
    bool isDisposed() const { return _disposed; }

signals:
    void animateRequested(int page, int durationMs, QEasingCurve::Type curve);

private:
    bool _disposed = false;
};

} // namespace quorix
