#pragma once

#include <QString>

namespace quorix {

// "R$" followed by the value with exactly two decimals and no thousands separator.
QString formatMoney(double value);

// The value alone with the given decimals, never localised.
QString formatFixed(double value, int decimals);

} // namespace quorix
