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

// The JSON text with every string literal longer than kLongestLiteralBytes cut there, so the parser,
// which reads a literal a byte at a time into a copy, never spends long on one. Only a literal whose
// left-out part holds no escape and no control character is cut (the rest of such a part is plain
// UTF-8, and the parser would accept it); any other is left whole. The text has no zero byte and is
// valid UTF-8 (it was decoded into text), and its nesting is already checked.
std::string withLongLiteralsCut(const std::string& json)
{
    std::string shortened;
    std::size_t copiedUpTo = 0; // json before this is in shortened
    const std::size_t size = json.size();
    for (std::size_t i = json.find('"'); i != std::string::npos; i = json.find('"', i)) {
        const std::size_t start = i + 1;
        std::size_t cut = std::string::npos; // the first boundary of a character or escape past the limit
        bool plainTail = true;               // nothing but plain characters from the cut on
        std::size_t j = start;
        for (; j < size; ++j) {
            const auto c = static_cast<unsigned char>(json[j]);
            if (cut == std::string::npos && j - start >= kLongestLiteralBytes && (c & 0xC0) != 0x80)
                cut = j;
            if (c == '"')
                break;
            if (c == '\\' || c < 0x20) {
                plainTail = plainTail && cut == std::string::npos;
                if (c == '\\')
                    j += json[j + 1] == 'u' ? 5 : 1;
            }
        }
        if (j >= size)
            break; // a literal that does not end: the parser says so
        if (cut != std::string::npos && cut < j && plainTail) {
            shortened.append(json, copiedUpTo, cut - copiedUpTo);
            copiedUpTo = j; // the closing quote goes with what follows
        }
        i = j + 1;
    }
    if (copiedUpTo == 0)
        return json;
    shortened.append(json, copiedUpTo, std::string::npos);
    return shortened;
}

} // namespace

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
    utf8 = withLongLiteralsCut(utf8);
    Json value;
    try {
        value = Json::parse(utf8);
    } catch (const Json::parse_error& e) {
        // By position only: the parser's own text quotes what it read, which may be a token.
        throw ApiError(
            QCoreApplication::translate("quorix::AnswerDecoding", "The answer is not JSON (syntax error at byte %1)")
                .arg(e.byte));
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
