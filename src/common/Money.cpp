#include "common/Money.h"

namespace quorix {

QString formatFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString formatMoney(double value)
{
    return QStringLiteral("R$") + formatFixed(value, 2);
}

} // namespace quorix
