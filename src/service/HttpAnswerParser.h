#pragma once

#include "common/Limits.h"
#include "service/HttpMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quorix {

// Reads one HTTP/1.x answer from the bytes of a connection, as they arrive: the status line and
// header fields, interim 1xx answers skipped, then the body framed by Content-Length, by chunked
// transfer coding, or by the end of the connection. Every part is bounded: a head larger than
// kMaxHeadBytes or a body larger than the given limit is an error, never a growing buffer.
class HttpAnswerParser final
{
public:
    enum class State { Reading, Complete, Failed };

    static constexpr qsizetype kMaxHeadBytes = limits::kHttpHeadBytes;

    explicit HttpAnswerParser(qint64 maxBodyBytes);

    // Takes the next bytes of the connection.
    State feed(QByteArrayView bytes);
    // The peer closed the connection: completes an answer framed by the close, fails any other
    // that is not complete yet.
    State closed();

    State state() const { return m_state; }
    // Whether any byte of an answer has arrived.
    bool hasStarted() const { return m_started; }
    const HttpAnswer& answer() const { return m_answer; }
    const QString& error() const { return m_error; }

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkStep { Size, Data, DataEnd, Trailer };

    State parse();
    bool parseHead();
    bool takeHeadFields(QByteArrayView head);
    bool chooseFraming();
    bool readBody();
    bool readChunked();
    // Moves up to m_remaining counted bytes into the body; false when that passes the body's limit.
    bool takeCounted();
    bool appendBody(QByteArrayView bytes);
    void failTooLarge();
    State fail(const QString& message);
    State complete();

    qint64 m_maxBodyBytes;
    QByteArray m_buffer; // received and not yet consumed
    HttpAnswer m_answer;
    State m_state = State::Reading;
    bool m_started = false;
    bool m_inBody = false;
    Framing m_framing = Framing::None;
    ChunkStep m_chunkStep = ChunkStep::Size;
    qint64 m_remaining = 0; // of the body (Length) or of the current chunk (Chunked)
    QString m_error;
};

} // namespace quorix
