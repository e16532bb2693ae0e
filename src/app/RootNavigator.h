#pragma once

#include "common/DialogHost.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorix {

inline const QString kRouteLogin = QStringLiteral("/login");
inline const QString kRouteDashboard = QStringLiteral("/dashboard");

// Each route builds a new screen; the screen's only argument is its parent.
using PageFactory = std::function<QWidget*(QWidget* parent)>;
using RouteTable = QHash<QString, PageFactory>;

// The root navigator over a host widget: one page at a time filling the host, replaced and never
// stacked; dialogs above every page inside the same host. Only the shell navigates.
class RootNavigator final : public DialogHost
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootNavigator)
public:
    RootNavigator(QWidget* host, RouteTable routes);
    ~RootNavigator() override;

    // Replaces the current page; the old one is destroyed once control returns to the event loop,
    // so a page may ask for its own replacement from inside one of its callbacks.
    void replaceRoute(const QString& route);
    QString currentRoute() const { return _route; }
    void showDialog(const DialogSpec& spec) override;

    QWidget* currentPage() const { return _page; }

signals:
    void routeChanged(const QString& route);
    // A dialog went up above the pages (the tray tells the user when the window is out of sight).
    void dialogShown(const quorix::DialogSpec& spec);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _host;
    RouteTable _routes;
    QString _route;
    QPointer<QWidget> _page;
};

} // namespace quorix
