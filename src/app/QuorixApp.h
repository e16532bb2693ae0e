#pragma once

#include "app/RootNavigator.h"

#include <QWidget>

namespace quorix {

// The root application: the two routes, the initial route chosen once from the stored sign-in flag, and
// the navigator that navigatorKey() reaches while this widget is alive.
class QuorixApp final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuorixApp)
public:
    explicit QuorixApp(bool isLoggedIn, QWidget* parent = nullptr);
    // Another route table (tests); the routes' names stay the same.
    QuorixApp(bool isLoggedIn, RouteTable routes, QWidget* parent = nullptr);
    ~QuorixApp() override;

    bool isLoggedIn() const { return m_isLoggedIn; }
    Navigator* navigator() const { return m_navigator; }
    QWidget* currentPage() const { return m_navigator->currentPage(); }

    static QString initialRoute(bool isLoggedIn);
    // "/login" → LoginPage, "/dashboard" → DashboardPage.
    static RouteTable defaultRoutes();

private:
    const bool m_isLoggedIn;
    RootNavigator* m_navigator;
};

} // namespace quorix
