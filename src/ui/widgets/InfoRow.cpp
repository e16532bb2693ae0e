#include "ui/widgets/InfoRow.h"

#include "ui/widgets/Card.h"
#include "ui/widgets/TextView.h"

#include <QHBoxLayout>

namespace quorix {

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
    , m_label(new TextView(label, this))
    , m_value(new TextView(value, this))
{
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_label->setFont(small);
    m_label->setColor(textColor(TextRole::Secondary));
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    QFont bold = m_value->font();
    bold.setBold(true);
    m_value->setFont(bold);
    m_value->setColor(textColor(TextRole::Primary));
    m_value->setWidthMode(TextView::Width::Elastic);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setAccessibleName(label);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(m_label);
    row->addWidget(m_value, 1);
    setMinimumHeight(24);
}

void InfoRow::setValue(const QString& value)
{
    m_value->setText(value);
}

} // namespace quorix
