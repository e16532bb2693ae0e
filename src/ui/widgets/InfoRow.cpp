#include "ui/widgets/InfoRow.h"

#include "ui/widgets/Card.h"
#include "ui/widgets/TextView.h"

#include <QHBoxLayout>

namespace quorix {

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
    , _label(new TextView(label, this))
    , _value(new TextView(value, this))
{
    QFont small = _label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _label->setFont(small);
    _label->setColor(textColor(TextRole::Secondary));
    _label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    QFont bold = _value->font();
    bold.setBold(true);
    _value->setFont(bold);
    _value->setColor(textColor(TextRole::Primary));
    _value->setWidthMode(TextView::Width::Elastic);
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _value->setAccessibleName(label);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(_label);
    row->addWidget(_value, 1);
    setMinimumHeight(24);
}

void InfoRow::setValue(const QString& value)
{
    _value->setText(value);
}

} // namespace quorix
