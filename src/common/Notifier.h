#pragma once

#include <QObject>
#include <QString>

namespace quorix {

// Observable values: writing an equal value does nothing; writing a different one stores it and
// emits changed() synchronously, so listeners run in the order they connected, before the write returns.
class StringNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StringNotifier)
public:
    explicit StringNotifier(QString initial, QObject* parent = nullptr);
    const QString& value() const { return _value; }
    void setValue(const QString& value);

signals:
    void changed();

private:
    QString _value;
};

class DoubleNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DoubleNotifier)
public:
    explicit DoubleNotifier(double initial, QObject* parent = nullptr);
    double value() const { return _value; }
    void setValue(double value);

signals:
    void changed();

private:
    double _value;
};

} // namespace quorix
