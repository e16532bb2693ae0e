#pragma once

#include <QString>

namespace quorix {

// "R$" followed by the value with exactly two decimals and no thousands separator. A value of a
// trillion or more (or less than minus a trillion), which no account holds but an answer can carry,
// is written compactly with three significant digits so it keeps the width of an ordinary amount:
// "R$1.80e308", "R$-2.50e12". A value that is not finite (a sum that overflowed) is written "—".
QString formatMoney(double value);

// The value alone with the given decimals, never localised.
QString formatFixed(double value, int decimals);

} // namespace quorix
