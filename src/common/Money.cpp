#include "common/Money.h"

#include <cmath>

namespace quorix {
namespace {
constexpr double kCompactFrom = 1e12;
} // namespace

QString formatFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString formatMoney(double value)
{
    if (std::isfinite(value) && std::abs(value) < kCompactFrom)
        return QStringLiteral("R$") + formatFixed(value, 2);
    // A sum that overflowed (two amounts near the largest double) or is not a number has no figure to show.
    if (!std::isfinite(value))
        return QStringLiteral("—");
    // "1.80e+308" -> "1.80e308": the sign of an exponent of at least 12 says nothing.
    QString compact = QString::number(value, 'e', 2);
    compact.remove(QLatin1Char('+'));
    return QStringLiteral("R$") + compact;
}

} // namespace quorix
