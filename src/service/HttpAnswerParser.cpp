#include "service/HttpAnswerParser.h"

#include <QCoreApplication>
#include <QList>

#include <optional>

namespace quorix {
namespace {

constexpr qsizetype kMaxChunkLineBytes = limits::kHttpChunkLineBytes;

bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A decimal or hexadecimal count that fits in 62 bits; nothing else (no sign, no spaces).
std::optional<qint64> parseCount(QByteArrayView text, int base)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// The end of the first line in bytes: the index of its '\n', or -1 while it is incomplete.
qsizetype lineEnd(QByteArrayView bytes, qsizetype from = 0)
{
    return bytes.indexOf('\n', from);
}

QByteArrayView withoutCr(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

} // namespace

HttpAnswerParser::HttpAnswerParser(qint64 maxBodyBytes)
    : _maxBodyBytes(maxBodyBytes)
{
}

HttpAnswerParser::State HttpAnswerParser::feed(QByteArrayView bytes)
{
    if (_state != State::Reading || bytes.isEmpty())
        return _state;
    _started = true;
    _buffer.append(bytes);
    return parse();
}

HttpAnswerParser::State HttpAnswerParser::closed()
{
    if (_state != State::Reading)
        return _state;
    if (_inBody && _framing == Framing::UntilClose)
        return complete();
    if (!_started)
        return fail(QCoreApplication::translate("quorix::HttpAnswerParser",
                                                "The connection was closed before the service answered"));
    return fail(QCoreApplication::translate("quorix::HttpAnswerParser",
                                            "The connection was closed before the answer was complete"));
}

HttpAnswerParser::State HttpAnswerParser::parse()
{
    while (_state == State::Reading) {
        if (!_inBody) {
            if (!parseHead())
                break;
            continue;
        }
        if (!readBody())
            break;
    }
    return _state;
}

// Takes one head off the buffer when it is complete; false while more bytes are needed or on failure.
bool HttpAnswerParser::parseHead()
{
    // Fail early on bytes that cannot begin an HTTP answer, rather than waiting for a blank line.
    const QByteArrayView prefix("HTTP/");
    const qsizetype compared = qMin(_buffer.size(), prefix.size());
    if (QByteArrayView(_buffer).first(compared) != prefix.first(compared)) {
        fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer is not HTTP"));
        return false;
    }

    // The head ends at its first empty line (CRLF, or a bare LF as lenient peers write it).
    qsizetype headEnd = -1;
    qsizetype bodyStart = -1;
    for (qsizetype from = 0;;) {
        const qsizetype end = lineEnd(_buffer, from);
        if (end < 0)
            break;
        if (withoutCr(QByteArrayView(_buffer).sliced(from, end - from)).isEmpty()) {
            headEnd = from;
            bodyStart = end + 1;
            break;
        }
        from = end + 1;
    }
    // The bound holds for the heads of an answer together: interim 1xx heads count against it too, so a
    // peer cannot keep a call alive with "100 Continue" for ever.
    const qsizetype room = kMaxHeadBytes - _interimHeadBytes;
    if (headEnd < 0) {
        // One byte past the bound may still be the CR of the empty line that ends a head of the
        // bound's size; any more and the head is too large, however the bytes were cut. Bytes that are
        // not HTTP say so first, as they do when they come whole.
        if (_buffer.size() > room + 1 && compared == prefix.size())
            fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer's header is larger than %1 bytes")
                     .arg(kMaxHeadBytes));
        return false;
    }
    if (headEnd > room) {
        fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer's header is larger than %1 bytes")
                 .arg(kMaxHeadBytes));
        return false;
    }

    const QByteArray head = _buffer.left(headEnd);
    _buffer.remove(0, bodyStart);
    if (!takeHeadFields(head))
        return false;
    // 1xx answers are interim: the real answer follows on the same connection.
    if (_answer.status >= 100 && _answer.status < 200) {
        if (_answer.status == 101) {
            fail(QCoreApplication::translate("quorix::HttpAnswerParser",
                                             "The service switched protocols, which was not asked for"));
            return false;
        }
        _interimHeadBytes += headEnd;
        _answer = {};
        return true;
    }
    return chooseFraming();
}

bool HttpAnswerParser::takeHeadFields(QByteArrayView head)
{
    QList<QByteArrayView> lines;
    for (qsizetype from = 0; from < head.size();) {
        qsizetype end = lineEnd(head, from);
        if (end < 0)
            end = head.size();
        lines.append(withoutCr(head.sliced(from, end - from)));
        from = end + 1;
    }

    // "HTTP/1.1 200 OK": a version, one space, three digits, then an optional reason.
    const QByteArrayView statusLine = lines.value(0);
    const bool versionOk = statusLine.size() >= 12 && statusLine.startsWith("HTTP/1.") &&
                           isDigits(statusLine.sliced(7, 1)) && statusLine.at(8) == ' ' &&
                           isDigits(statusLine.sliced(9, 3)) && (statusLine.size() == 12 || statusLine.at(12) == ' ');
    if (!versionOk) {
        fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer's status line is not HTTP/1.x"));
        return false;
    }
    _answer.status = statusLine.sliced(9, 3).toInt();
    if (_answer.status < 100 || _answer.status > 599) {
        fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer's status %1 is out of range")
                 .arg(_answer.status));
        return false;
    }

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Field names are tokens: no white space, no empty name. Folded lines are obsolete and refused.
        if (colon <= 0 || line.first(colon).contains(' ') || line.first(colon).contains('\t')) {
            fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer has a malformed header line"));
            return false;
        }
        _answer.headers.append({line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }
    return true;
}

bool HttpAnswerParser::chooseFraming()
{
    _inBody = true;
    const int status = _answer.status;
    if (status == 204 || status == 304) {
        _framing = Framing::None;
        return true;
    }

    // Transfer-Encoding overrides Content-Length; chunked must be the last coding to frame the body.
    QByteArray codings;
    std::optional<qint64> length;
    for (const auto& [name, value] : std::as_const(_answer.headers)) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            codings += (codings.isEmpty() ? "" : ",") + value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const auto parsed = parseCount(value, 10);
            if (!parsed || (length && *length != *parsed)) {
                fail(QCoreApplication::translate("quorix::HttpAnswerParser",
                                                 "The answer's Content-Length is not valid"));
                return false;
            }
            length = parsed;
        }
    }
    if (!codings.isEmpty()) {
        const QByteArray last = codings.split(',').last().trimmed().toLower();
        _framing = last == "chunked" ? Framing::Chunked : Framing::UntilClose;
        return true;
    }
    if (length) {
        if (*length > _maxBodyBytes) {
            failTooLarge();
            return false;
        }
        _framing = Framing::Length;
        _remaining = *length;
        return true;
    }
    _framing = Framing::UntilClose;
    return true;
}

// Consumes what the buffer holds of the body; true when the answer completed (or failed) and the
// loop should look again, false while more bytes are needed.
bool HttpAnswerParser::readBody()
{
    switch (_framing) {
    case Framing::None:
        complete();
        return true;
    case Framing::UntilClose:
        if (!appendBody(_buffer))
            return true;
        _buffer.clear();
        return false;
    case Framing::Length:
        if (!takeCounted())
            return true;
        if (_remaining == 0) {
            complete(); // bytes after the answer are ignored: the connection is closed next
            return true;
        }
        return false;
    case Framing::Chunked:
        return readChunked();
    }
    return false;
}

bool HttpAnswerParser::readChunked()
{
    for (;;) {
        switch (_chunkStep) {
        case ChunkStep::Size: {
            // The bound holds for a line that came whole as for one still arriving, and counts its text
            // only: a line still arriving may end in the CR of its CRLF.
            const qsizetype end = lineEnd(_buffer);
            const bool tooLong = end < 0 ? _buffer.size() > kMaxChunkLineBytes + 1
                                         : withoutCr(QByteArrayView(_buffer).first(end)).size() > kMaxChunkLineBytes;
            if (tooLong) {
                fail(QCoreApplication::translate("quorix::HttpAnswerParser",
                                                 "The answer's chunk size line is too long"));
                return true;
            }
            if (end < 0)
                return false;
            QByteArrayView line = withoutCr(QByteArrayView(_buffer).first(end));
            if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
                line = line.first(semicolon); // chunk extensions carry nothing we use
            const auto size = parseCount(line.trimmed(), 16);
            if (!size) {
                fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer's chunked body is malformed"));
                return true;
            }
            if (_answer.body.size() + *size > _maxBodyBytes) {
                failTooLarge();
                return true;
            }
            _buffer.remove(0, end + 1);
            _remaining = *size;
            _chunkStep = *size == 0 ? ChunkStep::Trailer : ChunkStep::Data;
            break;
        }
        case ChunkStep::Data:
            if (!takeCounted())
                return true;
            if (_remaining > 0)
                return false;
            _chunkStep = ChunkStep::DataEnd;
            break;
        case ChunkStep::DataEnd: {
            const qsizetype end = lineEnd(_buffer);
            if (end < 0) {
                if (_buffer.size() > 2)
                    fail(QCoreApplication::translate("quorix::HttpAnswerParser",
                                                     "The answer's chunked body is malformed"));
                return _state != State::Reading;
            }
            if (!withoutCr(QByteArrayView(_buffer).first(end)).isEmpty()) {
                fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer's chunked body is malformed"));
                return true;
            }
            _buffer.remove(0, end + 1);
            _chunkStep = ChunkStep::Size;
            break;
        }
        case ChunkStep::Trailer: {
            // Trailer fields, if any, end with an empty line; they are read past and dropped.
            const qsizetype end = lineEnd(_buffer);
            _remaining += end < 0 ? 0 : end + 1; // trailer bytes so far
            if (_remaining > kMaxHeadBytes || (end < 0 && _buffer.size() > kMaxHeadBytes)) {
                fail(QCoreApplication::translate("quorix::HttpAnswerParser",
                                                 "The answer's header is larger than %1 bytes")
                         .arg(kMaxHeadBytes));
                return true;
            }
            if (end < 0)
                return false;
            const bool last = withoutCr(QByteArrayView(_buffer).first(end)).isEmpty();
            _buffer.remove(0, end + 1);
            if (last) {
                complete();
                return true;
            }
            break;
        }
        }
    }
}

bool HttpAnswerParser::takeCounted()
{
    const qsizetype take = qsizetype(qMin<qint64>(_remaining, _buffer.size()));
    if (!appendBody(QByteArrayView(_buffer).first(take)))
        return false;
    _buffer.remove(0, take);
    _remaining -= take;
    return true;
}

bool HttpAnswerParser::appendBody(QByteArrayView bytes)
{
    if (_answer.body.size() + bytes.size() > _maxBodyBytes) {
        failTooLarge();
        return false;
    }
    _answer.body.append(bytes);
    return true;
}

void HttpAnswerParser::failTooLarge()
{
    fail(QCoreApplication::translate("quorix::HttpAnswerParser", "The answer is larger than the limit of %1 bytes")
             .arg(_maxBodyBytes));
}

HttpAnswerParser::State HttpAnswerParser::fail(const QString& message)
{
    _state = State::Failed;
    _error = message;
    _buffer.clear();
    return _state;
}

HttpAnswerParser::State HttpAnswerParser::complete()
{
    _state = State::Complete;
    _buffer.clear();
    return _state;
}

} // namespace quorix
