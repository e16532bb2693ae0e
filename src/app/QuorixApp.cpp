#include "app/QuorixApp.h"

#include "state/SignIn.h"
#include "ui/DashboardPage.h"
#include "ui/LoginPage.h"

namespace quorix {

QuorixApp::QuorixApp(SignIn& signIn, bool isLoggedIn, QWidget* parent)
    : QuorixApp(signIn, isLoggedIn, defaultRoutes(signIn), parent)
{
}

QuorixApp::QuorixApp(SignIn& signIn, bool isLoggedIn, RouteTable routes, QWidget* parent)
    : QWidget(parent)
    , _navigator(new RootNavigator(this, std::move(routes)))
{
    setDialogHost(_navigator);
    connect(&signIn, &SignIn::signedIn, _navigator, [this] { _navigator->replaceRoute(kRouteDashboard); });
    // A late expiry (an answer to a call of a dashboard already gone) finds the login screen up: it stays,
    // with whatever the user has typed into it.
    connect(&signIn, &SignIn::signedOut, _navigator, [this] {
        if (_navigator->currentRoute() != kRouteLogin)
            _navigator->replaceRoute(kRouteLogin);
    });
    _navigator->replaceRoute(initialRoute(isLoggedIn));
}

QuorixApp::~QuorixApp()
{
    // Before the pages go: nothing they do while being destroyed may show a dialog here. (The navigator,
    // the first child, goes before them and takes its connections to the sign-in with it.)
    if (dialogHost() == _navigator)
        setDialogHost(nullptr);
}

QString QuorixApp::initialRoute(bool isLoggedIn)
{
    return isLoggedIn ? kRouteDashboard : kRouteLogin;
}

RouteTable QuorixApp::defaultRoutes(SignIn& signIn)
{
    return RouteTable{
        {kRouteLogin, [&signIn](QWidget* parent) -> QWidget* { return new LoginPage(signIn, parent); }},
        {kRouteDashboard, [&signIn](QWidget* parent) -> QWidget* { return new DashboardPage(signIn, parent); }},
    };
}

} // namespace quorix
