#include "app/RootNavigator.h"

#include "app/AppLog.h"
#include "ui/dialog/MessageDialog.h"

#include <QEvent>

namespace quorix {

RootNavigator::RootNavigator(QWidget* host, RouteTable routes)
    : DialogHost(host)
    , m_host(host)
    , m_routes(std::move(routes))
{
    m_host->installEventFilter(this);
}

RootNavigator::~RootNavigator() = default;

void RootNavigator::replaceRoute(const QString& route)
{
    const auto factory = m_routes.constFind(route);
    if (factory == m_routes.constEnd()) {
        qCWarning(lcApp, "No screen for the route %s; staying on %s", qUtf8Printable(route), qUtf8Printable(m_route));
        return;
    }
    QWidget* page = (*factory)(m_host);
    page->setParent(m_host);
    page->setGeometry(m_host->rect());
    // Below any dialog that is open: dialogs stay above every route.
    page->lower();
    page->show();

    QPointer<QWidget> old = m_page;
    m_page = page;
    m_route = route;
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
    showMessageDialog(m_host, spec);
}

bool RootNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_page)
        m_page->setGeometry(m_host->rect());
    return DialogHost::eventFilter(watched, event);
}

} // namespace quorix
