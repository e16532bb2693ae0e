/*
 * Prepares outside text for two places. For the screen, unwanted characters are dropped or
 * replaced and the length is bounded; for the log, they stay visible as escapes and nothing is
 * cut. Both share the same character tests, but the screen path reads whole code points, because a
 * cut must not split a surrogate pair, while the log path can go by single UTF-16 units, as
 * whatever it escapes fits in one.
 */
#include "common/DisplayText.h"

namespace quorix {
namespace {

constexpr QChar kEllipsis(0x2026);
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopDirectionalIsolate(0x2069);

bool isDirectionFormatting(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isLineSeparator(char32_t c)
{
    return c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Arabic numbers (DirAN) count as well, since they too take part in reordering the text around
// them.
bool isRightToLeft(char32_t c)
{
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

// The code point at i and how many UTF-16 units it takes; a lone surrogate reads as U+FFFF (dropped).
char32_t codePointAt(QStringView text, qsizetype i, qsizetype& units)
{
    const QChar c = text[i];
    units = 1;
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    return c.isSurrogate() ? char32_t(0xFFFF) : char32_t(c.unicode());
}

// Drops the last character of text (both halves of a surrogate pair).
void dropLast(QString& text)
{
    if (text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate())
        text.chop(2);
    else
        text.chop(1);
}

} // namespace

QString shownText(QStringView text, qsizetype maxChars, TextLines lines)
{
    QString shown;
    shown.reserve(qMin(text.size(), maxChars) + 2);
    bool rightToLeft = false;
    bool cut = false;
    const QChar lineBreak = lines == TextLines::Many ? QChar(u'\n') : QChar(u' ');
    for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
        const char32_t c = codePointAt(text, i, units);
        // Stays null for a character that is kept as it is; U+0000 itself is dropped as a control
        // character, so the two cannot be confused.
        QChar replacement;
        if (c == u'\r') {
            // CR LF is one line break, as is a CR alone.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                continue;
            replacement = lineBreak;
        } else if (c == u'\n' || isLineSeparator(c)) {
            replacement = lineBreak;
        } else if (c == u'\t') {
            replacement = QChar(u' ');
        } else if (isControl(c) || isDirectionFormatting(c) || c == 0xFFFF) {
            continue;
        }
        // Only a character that is kept can be one too many.
        if (shown.size() + (replacement.isNull() ? qsizetype(units) : 1) > maxChars) {
            cut = true;
            break;
        }
        if (!replacement.isNull()) {
            shown.append(replacement);
            continue;
        }
        rightToLeft = rightToLeft || isRightToLeft(c);
        shown.append(text.sliced(i, units));
    }
    if (cut) {
        // A bound of zero has no room even for the ellipsis.
        if (maxChars <= 0)
            return {};
        // Makes room for the ellipsis: with maxChars 4, "abcde" stops at "abcd" and becomes
        // "abc…". A surrogate pair at the end goes whole, so the result can be one unit shorter
        // than the bound.
        while (shown.size() > maxChars - 1)
            dropLast(shown);
        shown.append(kEllipsis);
    }
    if (rightToLeft)
        return kFirstStrongIsolate + shown + kPopDirectionalIsolate;
    return shown;
}

QString escapedForLog(QStringView line)
{
    QString escaped;
    escaped.reserve(line.size());
    for (const QChar c : line) {
        const char16_t unit = c.unicode();
        if (unit == u'\r')
            escaped.append(QLatin1String("\\r"));
        else if (unit == u'\n')
            escaped.append(QLatin1String("\\n"));
        else if (unit == u'\t')
            escaped.append(QLatin1String("\\t"));
        else if (isControl(unit) || isLineSeparator(unit) || isDirectionFormatting(unit) || unit == 0x200E ||
                 unit == 0x200F || unit == 0x061C)
            escaped.append(QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0')));
        else
            escaped.append(c);
    }
    return escaped;
}

} // namespace quorix
