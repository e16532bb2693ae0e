#pragma once

#include "common/Json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorix {

// The answer's bytes as text, by the charset rules: a known charset parameter decides; an
// "application/json" answer without one is UTF-8; anything else is ISO-8859-1. Known charsets are
// UTF-8, US-ASCII and ISO-8859-1 under their IANA names and aliases. Throws ApiError for malformed
// UTF-8 and for a byte above 127 under US-ASCII.
QString decodeAnswerText(const QByteArray& body, const QByteArray& contentType);

// Strict UTF-8: throws ApiError for any malformed or truncated sequence. A leading BOM is dropped.
QString decodeUtf8Strict(const QByteArray& bytes);

// The answer text as a JSON object: throws ApiError when it is not JSON or not an object.
Json parseAnswerObject(const QString& text);

// A JSON text with its long string literals cut short (withLongLiteralsCut).
struct ShortenedJson
{
    std::string text;
    // Where bytes were left out: from offset `first` of text on, the text as it came is `second` bytes
    // further on (in total, over every cut so far). Ascending.
    std::vector<std::pair<std::size_t, std::size_t>> shifts;

    // The offset in the text as it came of an offset of text (its size included: the end).
    std::size_t originalOffset(std::size_t offset) const;
};

// The JSON text with every string literal longer than longestBytes cut at the first boundary of a
// character or escape at or past that many bytes, so the parser, which reads a literal a byte at a time
// into a copy, never spends long on one. A surrogate pair's two escapes stay together. What is left out
// is checked as the parser would check it (known escapes, \u with four hex digits, surrogates paired,
// no control character, well-formed UTF-8); where the parser would refuse it, the text handed on ends
// with the kept part and the refused piece, so the parser refuses it at the same byte, with the same
// error, as the whole text (originalOffset maps its position back). One pass over the text.
ShortenedJson withLongLiteralsCut(std::string_view json, std::size_t longestBytes);

// The success rule of every answer: only the JSON value true counts.
bool isSuccess(const Json& answer);
// The "msg" shown on refusal: its text form when present and not null, made fit to be shown
// (shownText: at most limits::kMessageChars characters, no control characters, isolated).
std::optional<QString> answerMessage(const Json& answer);
// Text form of any JSON value: strings as they are, numbers in decimal, other values as compact JSON.
QString jsonText(const Json& value);

} // namespace quorix
