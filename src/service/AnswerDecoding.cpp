#include "service/AnswerDecoding.h"

#include "common/DisplayText.h"
#include "common/JsonDepth.h"
#include "common/Limits.h"
#include "service/ApiError.h"

#include <QCoreApplication>
#include <QList>
#include <QStringDecoder>

#include <optional>

namespace quorix {
namespace {

enum class Charset { Utf8, Ascii, Latin1 };

std::optional<Charset> knownCharset(QByteArray name)
{
    name = name.trimmed().toLower();
    if (name == "utf-8" || name == "utf8" || name == "csutf8")
        return Charset::Utf8;
    if (name == "us-ascii" || name == "ascii" || name == "us" || name == "iso646-us" || name == "ansi_x3.4-1968" ||
        name == "ansi_x3.4-1986" || name == "iso-ir-6" || name == "iso_646.irv:1991" || name == "ibm367" ||
        name == "cp367" || name == "csascii")
        return Charset::Ascii;
    if (name == "iso-8859-1" || name == "iso_8859-1" || name == "iso_8859-1:1987" || name == "iso-ir-100" ||
        name == "latin1" || name == "l1" || name == "ibm819" || name == "cp819" || name == "csisolatin1")
        return Charset::Latin1;
    return std::nullopt;
}

struct MediaType
{
    QByteArray essence; // "type/subtype", lower case
    std::optional<QByteArray> charset;
};

MediaType parseMediaType(const QByteArray& header)
{
    MediaType media;
    const QList<QByteArray> parts = header.split(';');
    media.essence = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        media.charset = value;
        break;
    }
    return media;
}

// The longest text literal the parser is given whole, in bytes. Six bytes ("\\u" escapes) make at least
// one character, so a literal cut here still holds more characters than any bound on a text of an
// answer (limits::kTokenChars is the largest): every text cut or refused for its length still is.
constexpr std::size_t kLongestLiteralBytes = 6 * (std::size_t(limits::kTokenChars) + 1);

// One piece of a text literal as the parser reads it: a character, an escape, or a surrogate pair's two
// escapes together. ok: the piece is [start, end). Not ok: the parser refuses the literal on reading the
// byte at `end` (the text's size: on finding the text's end).
struct LiteralPiece
{
    std::size_t end;
    bool ok;
};

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The four hex digits of a \u escape from `at` on: the code unit, with `at` moved past them; -1 with `at`
// on the first byte that is no hex digit.
int codeUnitAt(std::string_view json, std::size_t& at)
{
    int unit = 0;
    for (int digit = 0; digit < 4; ++digit, ++at) {
        if (at >= json.size() || !isHexDigit(json[at]))
            return -1;
        const char c = json[at];
        unit = unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

// The escape at `at` (a backslash), as the parser checks it: one of "\\/bfnrt, or \u with four hex
// digits, a high surrogate followed at once by a low one, and no low surrogate alone.
LiteralPiece escapeAt(std::string_view json, std::size_t at)
{
    const std::size_t size = json.size();
    if (at + 1 >= size)
        return {size, false};
    switch (json[at + 1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return {at + 2, true};
    case 'u':
        break;
    default:
        return {at + 1, false};
    }
    std::size_t next = at + 2;
    const int first = codeUnitAt(json, next);
    if (first < 0)
        return {next, false};
    if (first >= 0xDC00 && first <= 0xDFFF)
        return {next - 1, false}; // refused once its fourth digit is read
    if (first < 0xD800 || first > 0xDBFF)
        return {next, true};
    if (next >= size || json[next] != '\\')
        return {std::min(next, size), false};
    if (next + 1 >= size || json[next + 1] != 'u')
        return {next + 1, false};
    next += 2;
    const int second = codeUnitAt(json, next);
    if (second < 0)
        return {next, false};
    if (second < 0xDC00 || second > 0xDFFF)
        return {next - 1, false};
    return {next, true};
}

// The character at `at` (no quote, backslash or control character), as the parser checks UTF-8: the
// lead byte's range fixes the ranges of the bytes that follow (no overlong form, no surrogate, nothing
// past U+10FFFF).
LiteralPiece characterAt(std::string_view json, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(json[at]);
    if (lead < 0x80)
        return {at + 1, true};
    struct Range
    {
        unsigned char low, high;
    };
    constexpr Range any{0x80, 0xBF};
    Range follow[3] = {};
    int count = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow[0] = any;
        count = 1;
    } else if (lead == 0xE0) {
        follow[0] = {0xA0, 0xBF};
        follow[1] = any;
        count = 2;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        follow[0] = follow[1] = any;
        count = 2;
    } else if (lead == 0xED) {
        follow[0] = {0x80, 0x9F};
        follow[1] = any;
        count = 2;
    } else if (lead == 0xF0) {
        follow[0] = {0x90, 0xBF};
        follow[1] = follow[2] = any;
        count = 3;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        follow[0] = follow[1] = follow[2] = any;
        count = 3;
    } else if (lead == 0xF4) {
        follow[0] = {0x80, 0x8F};
        follow[1] = follow[2] = any;
        count = 3;
    } else {
        return {at, false};
    }
    for (int i = 0; i < count; ++i) {
        const std::size_t next = at + 1 + std::size_t(i);
        if (next >= json.size())
            return {json.size(), false};
        const auto c = static_cast<unsigned char>(json[next]);
        if (c < follow[i].low || c > follow[i].high)
            return {next, false};
    }
    return {at + 1 + std::size_t(count), true};
}

} // namespace

std::size_t ShortenedJson::originalOffset(std::size_t offset) const
{
    std::size_t shift = 0;
    for (const auto& [at, shiftFromThere] : shifts) {
        if (offset < at)
            break;
        shift = shiftFromThere;
    }
    return offset + shift;
}

ShortenedJson withLongLiteralsCut(std::string_view json, std::size_t longestBytes)
{
    ShortenedJson shortened;
    std::size_t copiedUpTo = 0; // json before this is in shortened.text
    std::size_t shift = 0;      // bytes left out so far
    const auto leaveOut = [&](std::size_t from, std::size_t to) {
        shortened.text.append(json.substr(copiedUpTo, from - copiedUpTo));
        shift += to - from;
        shortened.shifts.emplace_back(shortened.text.size(), shift);
        copiedUpTo = to;
    };
    const std::size_t size = json.size();
    // Outside literals only a quote starts one, so each quote found here opens a literal for the parser
    // too, unless the parser has refused the text before it (and then what follows does not matter).
    for (std::size_t quote = json.find('"'); quote != std::string_view::npos;) {
        const std::size_t start = quote + 1;
        std::size_t cut = std::string_view::npos; // the first boundary of a piece at or past the bound
        std::size_t at = start;
        LiteralPiece piece{start, true};
        while (true) {
            if (cut == std::string_view::npos && at - start >= longestBytes)
                cut = at;
            if (at >= size) {
                piece = {size, false}; // the literal does not end
                break;
            }
            const auto c = static_cast<unsigned char>(json[at]);
            if (c == '"')
                break;
            piece = c == '\\' ? escapeAt(json, at) : c < 0x20 ? LiteralPiece{at, false} : characterAt(json, at);
            if (!piece.ok)
                break;
            at = piece.end;
        }
        if (!piece.ok) {
            if (cut == std::string_view::npos)
                break; // refused within the bound: the parser reads no further, whatever follows
            // Refused past the bound: the parser is handed the kept part and the piece it refuses, up to the
            // byte it refuses it on, and nothing after, so it fails as it would on the whole text.
            leaveOut(cut, at);
            shortened.text.append(json.substr(at, std::min(piece.end + 1, size) - at));
            return shortened;
        }
        if (cut != std::string_view::npos && cut < at)
            leaveOut(cut, at); // the closing quote goes with what follows
        quote = json.find('"', at + 1);
    }
    if (copiedUpTo == 0) {
        shortened.text.assign(json);
        return shortened;
    }
    shortened.text.append(json.substr(copiedUpTo));
    return shortened;
}

QString decodeUtf8Strict(const QByteArray& bytes)
{
    // Stateless: a sequence cut off at the end is an error, not something to wait for.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ApiError(QCoreApplication::translate("quorix::AnswerDecoding", "The answer is not valid UTF-8 text"));
    return text;
}

QString decodeAnswerText(const QByteArray& body, const QByteArray& contentType)
{
    const MediaType media = parseMediaType(contentType);
    std::optional<Charset> charset = media.charset ? knownCharset(*media.charset) : std::nullopt;
    if (!charset)
        charset = (media.essence == "application/json" && !media.charset) ? Charset::Utf8 : Charset::Latin1;

    switch (*charset) {
    case Charset::Utf8:
        return decodeUtf8Strict(body);
    case Charset::Ascii:
        for (const char c : body) {
            if (static_cast<unsigned char>(c) > 127)
                throw ApiError(QCoreApplication::translate(
                    "quorix::AnswerDecoding", "The answer is declared US-ASCII but holds a byte above 127"));
        }
        return QString::fromLatin1(body);
    case Charset::Latin1:
        return QString::fromLatin1(body);
    }
    return QString::fromLatin1(body);
}

Json parseAnswerObject(const QString& text)
{
    std::string utf8 = text.toStdString();
    // Refused before a tree is built: copying or printing one recurses as deep as it nests.
    if (!jsonNestingWithin(utf8, limits::kJsonDepth))
        throw ApiError(
            QCoreApplication::translate("quorix::AnswerDecoding", "The answer is nested deeper than %1 levels")
                .arg(limits::kJsonDepth));
    // The parser takes a zero byte for the end of its input and would read "{...}\0junk" as "{...}";
    // JSON has no raw zero byte anywhere, so a text that holds one is not JSON.
    if (const auto zero = utf8.find('\0'); zero != std::string::npos)
        throw ApiError(
            QCoreApplication::translate("quorix::AnswerDecoding", "The answer is not JSON (syntax error at byte %1)")
                .arg(zero + 1));
    // The parser reads a literal a byte at a time into a copy: 3 MB of one kept the screen's thread
    // busy for 100 ms and more.
    const ShortenedJson shortened = withLongLiteralsCut(utf8, kLongestLiteralBytes);
    Json value;
    try {
        value = Json::parse(shortened.text);
    } catch (const Json::parse_error& e) {
        // By position only: the parser's own text quotes what it read, which may be a token. The position
        // is the one in the answer as it came, cut literals and all.
        const std::size_t byte = e.byte == 0 ? 0 : shortened.originalOffset(e.byte - 1) + 1;
        throw ApiError(
            QCoreApplication::translate("quorix::AnswerDecoding", "The answer is not JSON (syntax error at byte %1)")
                .arg(byte));
    } catch (const Json::exception&) {
        throw ApiError(QCoreApplication::translate("quorix::AnswerDecoding", "The answer is not JSON"));
    }
    if (!value.is_object())
        throw ApiError(
            QCoreApplication::translate("quorix::AnswerDecoding", "The answer is JSON but not an object (%1)")
                .arg(QString::fromUtf8(value.type_name())));
    return value;
}

bool isSuccess(const Json& answer)
{
    if (!answer.is_object())
        return false;
    const auto it = answer.find("success");
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

std::optional<QString> answerMessage(const Json& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto it = answer.find("msg");
    if (it == answer.end() || it->is_null())
        return std::nullopt;
    return shownText(jsonText(*it), limits::kMessageChars, TextLines::Many);
}

QString jsonText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get_ref<const std::string&>());
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace quorix
