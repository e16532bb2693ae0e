#pragma once

#include "common/Navigator.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorix {

// Each route builds a new screen; the screen's only argument is its parent.
using PageFactory = std::function<QWidget*(QWidget* parent)>;
using RouteTable = QHash<QString, PageFactory>;

// The root navigator over a host widget: one page at a time filling the host, replaced and never
// stacked; dialogs above every page inside the same host.
class RootNavigator final : public Navigator
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootNavigator)
public:
    RootNavigator(QWidget* host, RouteTable routes);
    ~RootNavigator() override;

    void replaceRoute(const QString& route) override;
    QString currentRoute() const override { return m_route; }
    void showDialog(const DialogSpec& spec) override;

    QWidget* currentPage() const { return m_page; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_host;
    RouteTable m_routes;
    QString m_route;
    QPointer<QWidget> m_page;
};

} // namespace quorix
