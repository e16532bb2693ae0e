#include "common/Notifier.h"

namespace quorix {

StringNotifier::StringNotifier(QString initial, QObject* parent)
    : QObject(parent)
    , _value(std::move(initial))
{
}

void StringNotifier::setValue(const QString& value)
{
    if (value == _value)
        return;
    _value = value;
    emit changed();
}

DoubleNotifier::DoubleNotifier(double initial, QObject* parent)
    : QObject(parent)
    , _value(initial)
{
}

void DoubleNotifier::setValue(double value)
{
    // Exact comparison on purpose: any different figure must reach the tray.
    if (value == _value)
        return;
    _value = value;
    emit changed();
}

} // namespace quorix
