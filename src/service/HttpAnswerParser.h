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

    State state() const { return _state; }
    // Whether any byte of an answer has arrived.
    bool hasStarted() const { return _started; }
    const HttpAnswer& answer() const { return _answer; }
    const QString& error() const { return _error; }

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkStep { Size, Data, DataEnd, Trailer };

    State parse();
    bool parseHead();
    bool takeHeadFields(QByteArrayView head);
    bool chooseFraming();
    bool readBody();
    bool readChunked();
    // Moves up to _remaining counted bytes into the body; false when that passes the body's limit.
    bool takeCounted();
    bool appendBody(QByteArrayView bytes);
    void failTooLarge();
    State fail(const QString& message);
    State complete();

    qint64 _maxBodyBytes;
    QByteArray _buffer; // received and not yet consumed
    HttpAnswer _answer;
    State _state = State::Reading;
    bool _started = false;
    bool _inBody = false;
    Framing _framing = Framing::None;
    ChunkStep _chunkStep = ChunkStep::Size;
    qint64 _remaining = 0; // of the body (Length) or of the current chunk (Chunked)
    qsizetype _interimHeadBytes = 0; // of the 1xx heads already skipped
    QString _error;
};

} // namespace quorix
