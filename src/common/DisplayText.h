#pragma once

#include <QString>
#include <QStringView>

namespace quorix {

// Whether a text is one line (a name) or may hold line breaks (a message).
enum class TextLines { One, Many };

// A text from outside made fit to be shown beside the screens' own:
// - control characters are removed; a line break, a tab and the Unicode line and paragraph separators
//   become a space in a one-line text, and a line break ("\n") in a text of many lines;
// - the explicit direction formatting it holds (embeddings, overrides and isolates, U+202A to U+202E
//   and U+2066 to U+2069) is removed, so no direction it sets reaches past it;
// - it is cut to maxChars characters, "…" the last of them, reading no further than it needs;
// - when it holds right-to-left writing it is wrapped in U+2068 FIRST STRONG ISOLATE and U+2069 POP
//   DIRECTIONAL ISOLATE (not counted in maxChars), so its direction does not reorder the text it is
//   shown beside. Left-to-right text needs no isolate and keeps its exact form.
QString shownText(QStringView text, qsizetype maxChars, TextLines lines = TextLines::One);

// A log line that stays one line and says what it holds: CR, LF and tab as "\r", "\n" and "\t", every
// other control character, the line and paragraph separators and the direction formatting characters
// as "\u" and four hex digits. Everything else is kept as it is.
QString escapedForLog(QStringView line);

} // namespace quorix
