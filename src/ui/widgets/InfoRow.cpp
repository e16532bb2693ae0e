/*
 * Puts a fixed label and a stretching value side by side as two TextViews; setValue later replaces
 * only the value's text.
 */
#include "ui/widgets/InfoRow.h"

#include "ui/style/TextStyles.h"
#include "ui/widgets/TextView.h"

#include <QHBoxLayout>

namespace quorix {

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
    , _label(new TextView(label, TextStyle::Label, textColor(TextRole::Secondary), this))
    , _value(new TextView(value, TextStyle::Strong, textColor(TextRole::Primary), this))
{
    _label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    _value->setWidthMode(TextView::Width::Elastic);
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Named after the label, so assistive technology can say what the value stands for.
    _value->setAccessibleName(label);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(_label);
    // Stretch 1 gives the value the width left over by the label.
    row->addWidget(_value, 1);
    setMinimumHeight(24);
}

void InfoRow::setValue(const QString& value)
{
    _value->setText(value);
}

} // namespace quorix
