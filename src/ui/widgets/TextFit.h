#pragma once

#include <QFont>
#include <QString>

namespace quorix {

// The text as it fits in at most maxLines lines of the given width when wrapped: itself when it fits,
// else its first lines with the last of them cut with "…". Line breaks ("\n") are kept. A message of
// the service's largest size then keeps a dialog or a notice inside its window.
QString textInLines(const QString& text, const QFont& font, int width, int maxLines);

} // namespace quorix
