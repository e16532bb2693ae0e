#pragma once

#include <QWidget>

namespace quorix {

class TextView;

// A label at the left in small dim text and a bold value right-aligned on one line, cut with "…"
// when it does not fit. The label is never cut.
class InfoRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfoRow)
public:
    InfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    void setValue(const QString& value);
    TextView* labelView() const { return _label; }
    TextView* valueView() const { return _value; }

private:
    TextView* _label;
    TextView* _value;
};

} // namespace quorix
