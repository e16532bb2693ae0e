#include "service/HttpAnswerParser.h"

#include <QList>

#include <optional>

namespace quorix {
namespace {

constexpr qsizetype kMaxChunkLineBytes = 1024;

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
    : m_maxBodyBytes(maxBodyBytes)
{
}

HttpAnswerParser::State HttpAnswerParser::feed(QByteArrayView bytes)
{
    if (m_state != State::Reading || bytes.isEmpty())
        return m_state;
    m_started = true;
    m_buffer.append(bytes);
    return parse();
}

HttpAnswerParser::State HttpAnswerParser::closed()
{
    if (m_state != State::Reading)
        return m_state;
    if (m_inBody && m_framing == Framing::UntilClose)
        return complete();
    if (!m_started)
        return fail(QStringLiteral("The connection was closed before the service answered"));
    return fail(QStringLiteral("The connection was closed before the answer was complete"));
}

HttpAnswerParser::State HttpAnswerParser::parse()
{
    while (m_state == State::Reading) {
        if (!m_inBody) {
            if (!parseHead())
                break;
            continue;
        }
        if (!readBody())
            break;
    }
    return m_state;
}

// Takes one head off the buffer when it is complete; false while more bytes are needed or on failure.
bool HttpAnswerParser::parseHead()
{
    // Fail early on bytes that cannot begin an HTTP answer, rather than waiting for a blank line.
    const QByteArrayView prefix("HTTP/");
    const qsizetype compared = qMin(m_buffer.size(), prefix.size());
    if (QByteArrayView(m_buffer).first(compared) != prefix.first(compared)) {
        fail(QStringLiteral("The answer is not HTTP"));
        return false;
    }

    // The head ends at its first empty line (CRLF, or a bare LF as lenient peers write it).
    qsizetype headEnd = -1;
    qsizetype bodyStart = -1;
    for (qsizetype from = 0;;) {
        const qsizetype end = lineEnd(m_buffer, from);
        if (end < 0)
            break;
        if (withoutCr(QByteArrayView(m_buffer).sliced(from, end - from)).isEmpty()) {
            headEnd = from;
            bodyStart = end + 1;
            break;
        }
        from = end + 1;
    }
    if (headEnd < 0) {
        if (m_buffer.size() > kMaxHeadBytes)
            fail(QStringLiteral("The answer's header is larger than %1 bytes").arg(kMaxHeadBytes));
        return false;
    }
    if (headEnd > kMaxHeadBytes) {
        fail(QStringLiteral("The answer's header is larger than %1 bytes").arg(kMaxHeadBytes));
        return false;
    }

    const QByteArray head = m_buffer.left(headEnd);
    m_buffer.remove(0, bodyStart);
    if (!takeHeadFields(head))
        return false;
    // 1xx answers are interim: the real answer follows on the same connection.
    if (m_answer.status >= 100 && m_answer.status < 200) {
        if (m_answer.status == 101) {
            fail(QStringLiteral("The service switched protocols, which was not asked for"));
            return false;
        }
        m_answer = {};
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
        fail(QStringLiteral("The answer's status line is not HTTP/1.x"));
        return false;
    }
    m_answer.status = statusLine.sliced(9, 3).toInt();
    if (m_answer.status < 100 || m_answer.status > 599) {
        fail(QStringLiteral("The answer's status %1 is out of range").arg(m_answer.status));
        return false;
    }

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Field names are tokens: no white space, no empty name. Folded lines are obsolete and refused.
        if (colon <= 0 || line.first(colon).contains(' ') || line.first(colon).contains('\t')) {
            fail(QStringLiteral("The answer has a malformed header line"));
            return false;
        }
        m_answer.headers.append({line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }
    return true;
}

bool HttpAnswerParser::chooseFraming()
{
    m_inBody = true;
    const int status = m_answer.status;
    if (status == 204 || status == 304) {
        m_framing = Framing::None;
        return true;
    }

    // Transfer-Encoding overrides Content-Length; chunked must be the last coding to frame the body.
    QByteArray codings;
    std::optional<qint64> length;
    for (const auto& [name, value] : std::as_const(m_answer.headers)) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            codings += (codings.isEmpty() ? "" : ",") + value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const auto parsed = parseCount(value, 10);
            if (!parsed || (length && *length != *parsed)) {
                fail(QStringLiteral("The answer's Content-Length is not valid"));
                return false;
            }
            length = parsed;
        }
    }
    if (!codings.isEmpty()) {
        const QByteArray last = codings.split(',').last().trimmed().toLower();
        m_framing = last == "chunked" ? Framing::Chunked : Framing::UntilClose;
        return true;
    }
    if (length) {
        if (*length > m_maxBodyBytes) {
            failTooLarge();
            return false;
        }
        m_framing = Framing::Length;
        m_remaining = *length;
        return true;
    }
    m_framing = Framing::UntilClose;
    return true;
}

// Consumes what the buffer holds of the body; true when the answer completed (or failed) and the
// loop should look again, false while more bytes are needed.
bool HttpAnswerParser::readBody()
{
    switch (m_framing) {
    case Framing::None:
        complete();
        return true;
    case Framing::UntilClose:
        if (!appendBody(m_buffer))
            return true;
        m_buffer.clear();
        return false;
    case Framing::Length:
        if (!takeCounted())
            return true;
        if (m_remaining == 0) {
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
        switch (m_chunkStep) {
        case ChunkStep::Size: {
            const qsizetype end = lineEnd(m_buffer);
            if (end < 0) {
                if (m_buffer.size() > kMaxChunkLineBytes)
                    fail(QStringLiteral("The answer's chunk size line is too long"));
                return m_state != State::Reading;
            }
            QByteArrayView line = withoutCr(QByteArrayView(m_buffer).first(end));
            if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
                line = line.first(semicolon); // chunk extensions carry nothing we use
            const auto size = parseCount(line.trimmed(), 16);
            if (!size) {
                fail(QStringLiteral("The answer's chunked body is malformed"));
                return true;
            }
            if (m_answer.body.size() + *size > m_maxBodyBytes) {
                failTooLarge();
                return true;
            }
            m_buffer.remove(0, end + 1);
            m_remaining = *size;
            m_chunkStep = *size == 0 ? ChunkStep::Trailer : ChunkStep::Data;
            break;
        }
        case ChunkStep::Data:
            if (!takeCounted())
                return true;
            if (m_remaining > 0)
                return false;
            m_chunkStep = ChunkStep::DataEnd;
            break;
        case ChunkStep::DataEnd: {
            const qsizetype end = lineEnd(m_buffer);
            if (end < 0) {
                if (m_buffer.size() > 2)
                    fail(QStringLiteral("The answer's chunked body is malformed"));
                return m_state != State::Reading;
            }
            if (!withoutCr(QByteArrayView(m_buffer).first(end)).isEmpty()) {
                fail(QStringLiteral("The answer's chunked body is malformed"));
                return true;
            }
            m_buffer.remove(0, end + 1);
            m_chunkStep = ChunkStep::Size;
            break;
        }
        case ChunkStep::Trailer: {
            // Trailer fields, if any, end with an empty line; they are read past and dropped.
            const qsizetype end = lineEnd(m_buffer);
            m_remaining += end < 0 ? 0 : end + 1; // trailer bytes so far
            if (m_remaining > kMaxHeadBytes || (end < 0 && m_buffer.size() > kMaxHeadBytes)) {
                fail(QStringLiteral("The answer's header is larger than %1 bytes").arg(kMaxHeadBytes));
                return true;
            }
            if (end < 0)
                return false;
            const bool last = withoutCr(QByteArrayView(m_buffer).first(end)).isEmpty();
            m_buffer.remove(0, end + 1);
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
    const qsizetype take = qsizetype(qMin<qint64>(m_remaining, m_buffer.size()));
    if (!appendBody(QByteArrayView(m_buffer).first(take)))
        return false;
    m_buffer.remove(0, take);
    m_remaining -= take;
    return true;
}

bool HttpAnswerParser::appendBody(QByteArrayView bytes)
{
    if (m_answer.body.size() + bytes.size() > m_maxBodyBytes) {
        failTooLarge();
        return false;
    }
    m_answer.body.append(bytes);
    return true;
}

void HttpAnswerParser::failTooLarge()
{
    fail(QStringLiteral("The answer is larger than the limit of %1 bytes").arg(m_maxBodyBytes));
}

HttpAnswerParser::State HttpAnswerParser::fail(const QString& message)
{
    m_state = State::Failed;
    m_error = message;
    m_buffer.clear();
    return m_state;
}

HttpAnswerParser::State HttpAnswerParser::complete()
{
    m_state = State::Complete;
    m_buffer.clear();
    return m_state;
}

} // namespace quorix
