#pragma once

// Small pieces for reading texts that tools, the kernel and the environment write: their fields are
// ASCII, and a digit or a space from another script is no digit or space of theirs.

#include <QChar>
#include <QLatin1StringView>
#include <QStringList>
#include <QStringView>

#include <algorithm>

namespace quorix::ascii {

constexpr bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

constexpr bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr bool isLetterOrDigit(QChar c)
{
    return isLetter(c) || isDigit(c);
}

constexpr bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Tab, line feed, vertical tab, form feed, carriage return and space; not the no-break space nor
// Unicode's other spaces.
constexpr bool isSpace(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

constexpr QChar toLower(QChar c)
{
    return c >= u'A' && c <= u'Z' ? QChar(char16_t(c.unicode() + (u'a' - u'A'))) : c;
}

// Whether the text begins with the prefix, ASCII letters in either case.
inline bool startsWithIgnoringCase(QStringView text, QLatin1StringView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (toLower(text[i]) != toLower(QChar(prefix[i])))
            return false;
    }
    return true;
}

// How many characters from `from` on pass the test.
template <typename Test> qsizetype runLength(QStringView text, qsizetype from, Test test)
{
    qsizetype end = from;
    while (end < text.size() && test(text[end]))
        ++end;
    return end - from;
}

// Whether the text has characters and all of them pass the test.
template <typename Test> bool consistsOf(QStringView text, Test test)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), test);
}

// Whether what was read up to `at` is the whole text: nothing follows, or only the line feed that
// ends its last line.
constexpr bool endsAt(QStringView text, qsizetype at)
{
    return at == text.size() || (at == text.size() - 1 && text[at] == u'\n');
}

// The pieces between separators; a run of separators counts as one and none makes an empty piece.
template <typename IsSeparator> QStringList splitWhere(QStringView text, IsSeparator isSeparator)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !isSeparator(text[at]))
            continue;
        if (at > start)
            pieces.append(text.sliced(start, at - start).toString());
        start = at + 1;
    }
    return pieces;
}

} // namespace quorix::ascii
