#include "app/QuorixApp.h"

#include "ui/DashboardPage.h"
#include "ui/LoginPage.h"

namespace quorix {

QuorixApp::QuorixApp(bool isLoggedIn, QWidget* parent)
    : QuorixApp(isLoggedIn, defaultRoutes(), parent)
{
}

QuorixApp::QuorixApp(bool isLoggedIn, RouteTable routes, QWidget* parent)
    : QWidget(parent)
    , m_isLoggedIn(isLoggedIn)
    , m_navigator(new RootNavigator(this, std::move(routes)))
{
    setNavigatorKey(m_navigator);
    m_navigator->replaceRoute(initialRoute(m_isLoggedIn));
}

QuorixApp::~QuorixApp()
{
    // Before the pages go: nothing they do while being destroyed may navigate.
    if (navigatorKey() == m_navigator)
        setNavigatorKey(nullptr);
}

QString QuorixApp::initialRoute(bool isLoggedIn)
{
    return isLoggedIn ? kRouteDashboard : kRouteLogin;
}

RouteTable QuorixApp::defaultRoutes()
{
    return RouteTable{
        {kRouteLogin, [](QWidget* parent) -> QWidget* { return new LoginPage(parent); }},
        {kRouteDashboard, [](QWidget* parent) -> QWidget* { return new DashboardPage(parent); }},
    };
}

} // namespace quorix
