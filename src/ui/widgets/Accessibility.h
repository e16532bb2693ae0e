#pragma once

class QWidget;

namespace quorix {

// Registers how assistive technology sees the screens' painted widgets: values read as static text
// ("Profit total: R$1.00"), notices as alerts. Idempotent; widgets call it from their constructors.
void installAccessibility();

// Tells assistive technology, when one is listening, that a painted value changed.
void announceTextChange(QWidget* widget);

// Announces a notice the moment it appears.
void announceAlert(QWidget* widget);

} // namespace quorix
