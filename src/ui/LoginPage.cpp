#include "ui/LoginPage.h"

namespace quorix {

LoginPage::LoginPage(QWidget* parent)
    : QWidget(parent)
{
}

LoginPage::~LoginPage() = default;

} // namespace quorix
