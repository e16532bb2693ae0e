/*
 * Gives custom-painted widgets a role and a name that assistive technology can read. Once
 * installAccessibility has registered the factory, Qt calls it when it needs an interface for an
 * object, and the widget's type decides the answer. The two announce functions send change events,
 * and do nothing while accessibility is inactive.
 */
#include "ui/widgets/Accessibility.h"

#include "ui/widgets/EarningsChart.h"
#include "ui/widgets/Notice.h"
#include "ui/widgets/StatusBadge.h"
#include "ui/widgets/TextView.h"

#include <QAccessibleWidget>

namespace quorix {
namespace {

// A value with an optional caption: the caption comes from accessibleName, the value from the text.
class TextViewAccessible final : public QAccessibleWidget
{
public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        // The cast holds because the constructor accepts only a TextView.
        const auto* view = static_cast<const TextView*>(widget());
        if (kind == QAccessible::Name) {
            const QString caption = view->accessibleName();
            return caption.isEmpty() ? view->text() : caption + QStringLiteral(": ") + view->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

// Ignores the class name and tests the object itself. Qt takes over the returned interface, so
// nothing here deletes it.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<TextView*>(object))
        return new TextViewAccessible(view);
    if (auto* notice = qobject_cast<Notice*>(object))
        return new QAccessibleWidget(notice, QAccessible::AlertMessage);
    if (auto* badge = qobject_cast<StatusBadge*>(object))
        return new QAccessibleWidget(badge, QAccessible::StaticText);
    // The chart reads as the list of its days, each bar an item with the day's figures.
    if (auto* chart = qobject_cast<EarningsChart*>(object))
        return new QAccessibleWidget(chart, QAccessible::List);
    // Covers direct children of the chart only. The earlier tests win, so a TextView placed in the
    // chart would still read as static text.
    if (object->isWidgetType() && qobject_cast<EarningsChart*>(object->parent()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ListItem);
    // Null lets Qt go on to its other factories and its built-in interfaces.
    return nullptr;
}

} // namespace

void installAccessibility()
{
    // A local static is initialised once, so later calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceTextChange(QWidget* widget)
{
    if (!QAccessible::isActive())
        return;
    // The painted value is part of the accessible name, so a new value is reported as a name
    // change.
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void announceAlert(QWidget* widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace quorix
