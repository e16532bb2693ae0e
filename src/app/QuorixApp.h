#pragma once

#include <QWidget>

namespace quorix {

class QuorixApp final : public QWidget
{
    Q_OBJECT
public:
    explicit QuorixApp(bool isLoggedIn, QWidget* parent = nullptr);
    ~QuorixApp() override;
};

} // namespace quorix
