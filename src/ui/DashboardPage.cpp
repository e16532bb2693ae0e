#include "ui/DashboardPage.h"

namespace quorix {

DashboardPage::DashboardPage(QWidget* parent)
    : QWidget(parent)
{
}

DashboardPage::~DashboardPage() = default;

} // namespace quorix
