#pragma once

#include "common/Json.h"

#include <QByteArray>
#include <QString>

#include <optional>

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

// The success rule of every answer: only the JSON value true counts.
bool isSuccess(const Json& answer);
// The "msg" shown on refusal: its text form when present and not null, made fit to be shown
// (shownText: at most limits::kMessageChars characters, no control characters, isolated).
std::optional<QString> answerMessage(const Json& answer);
// Text form of any JSON value: strings as they are, numbers in decimal, other values as compact JSON.
QString jsonText(const Json& value);

} // namespace quorix
