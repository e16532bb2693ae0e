#pragma once

#include <QWidget>

namespace quorix {

// The "/dashboard" screen; owns its DashboardPageState.
class DashboardPage final : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardPage(QWidget* parent = nullptr);
    ~DashboardPage() override;
};

} // namespace quorix
