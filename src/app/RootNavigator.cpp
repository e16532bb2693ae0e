#include "app/RootNavigator.h"

#include "app/AppLog.h"
#include "ui/dialog/MessageDialog.h"

#include <QEvent>

namespace quorix {

RootNavigator::RootNavigator(QWidget* host, RouteTable routes)
    : DialogHost(host)
    , _host(host)
    , _routes(std::move(routes))
{
    _host->installEventFilter(this);
}

RootNavigator::~RootNavigator() = default;

void RootNavigator::replaceRoute(const QString& route)
{
    const auto factory = _routes.constFind(route);
    if (factory == _routes.constEnd()) {
        qCWarning(lcApp, "No screen for the route %s; staying on %s", qUtf8Printable(route), qUtf8Printable(_route));
        return;
    }
    QWidget* page = (*factory)(_host);
    page->setParent(_host);
    page->setGeometry(_host->rect());
    // Below any dialog that is open: dialogs stay above every route.
    page->lower();
    page->show();

    QPointer<QWidget> old = _page;
    _page = page;
    _route = route;
    if (old) {
        // The old page may be the caller (a sign-out from its own button): it goes once control is back
        // in the event loop, and it is out of sight and reach until then.
        old->hide();
        old->setEnabled(false);
        old->deleteLater();
    }
    emit routeChanged(route);
}

void RootNavigator::showDialog(const DialogSpec& spec)
{
    showMessageDialog(_host, spec);
    emit dialogShown(spec);
}

bool RootNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && event->type() == QEvent::Resize && _page)
        _page->setGeometry(_host->rect());
    return DialogHost::eventFilter(watched, event);
}

} // namespace quorix
