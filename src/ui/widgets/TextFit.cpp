/*
 * Wraps the text with QTextLayout up to the last allowed line and, if more follows, puts one
 * elided line in place of the rest.
 */
#include "ui/widgets/TextFit.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace quorix {

QString textInLines(const QString& text, const QFont& font, int width, int maxLines)
{
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return text;
    // The layout breaks lines at the Unicode line separator, not at "\n".
    QString laidOut = text;
    // One character replaces one, so positions in laidOut hold in text too.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qsizetype lastStart = -1;
    for (int lines = 1;; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines == maxLines) {
            // lastStart stays -1 when the text ends within the limit, and the text is then
            // returned unchanged.
            if (line.textStart() + line.textLength() < laidOut.size())
                lastStart = line.textStart();
            break;
        }
    }
    layout.endLayout();
    if (lastStart < 0)
        return text;
    QString last = text.mid(lastStart);
    // The rest is elided as a single line, so its breaks become spaces.
    last.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Never empty: the ellipsis says that more was left out.
    QString elided = QFontMetrics(font).elidedText(last + QChar(0x2026), Qt::ElideRight, width);
    return text.left(lastStart) + elided;
}

} // namespace quorix
