#pragma once

#include <QWidget>

namespace quorix {

// The "/login" screen.
class LoginPage final : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);
    ~LoginPage() override;
};

} // namespace quorix
