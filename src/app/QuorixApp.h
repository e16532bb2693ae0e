#pragma once

#include "app/RootNavigator.h"

#include <QWidget>

namespace quorix {

class SignIn;

// The root application: the two routes, the initial route chosen once from the stored sign-in flag,
// the navigator (the dialog host while this widget is alive), and the one place that follows the
// sign-in: a sign-in shows the dashboard, a sign-out or an expired token the login screen.
class QuorixApp final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuorixApp)
public:
    QuorixApp(SignIn& signIn, bool isLoggedIn, QWidget* parent = nullptr);
    // Another route table (tests); the routes' names stay the same.
    QuorixApp(SignIn& signIn, bool isLoggedIn, RouteTable routes, QWidget* parent = nullptr);
    ~QuorixApp() override;

    RootNavigator* navigator() const { return _navigator; }
    QWidget* currentPage() const { return _navigator->currentPage(); }

    static QString initialRoute(bool isLoggedIn);
    // "/login" → LoginPage, "/dashboard" → DashboardPage.
    static RouteTable defaultRoutes(SignIn& signIn);

private:
    RootNavigator* _navigator;
};

} // namespace quorix
