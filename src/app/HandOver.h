#pragma once

#include "common/Limits.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace quorix {

// What one copy of the program hands to the other: the JSON array of its arguments, always empty.
inline const QByteArray kHandOverMessage = QByteArrayLiteral("[]");

// A hand-over message asks for the window when its data up to the first zero byte is valid UTF-8
// holding a JSON array; the array's items are not used.
bool isActivationRequest(const QByteArray& data);

// The first copy's end of the pipe. Event-driven on the GUI thread: each connection is read until the
// peer closes it, a zero byte arrives or the deadline passes; more than 64 KiB is dropped unread.
class HandOverListener final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HandOverListener)
public:
    static constexpr qsizetype maxMessageSize = limits::kHandOverMessageBytes;

    explicit HandOverListener(QObject* parent = nullptr);
    ~HandOverListener() override;

    // Only the same user may connect. A socket left behind by a crashed copy is replaced: the caller
    // holds the instance lock, so no live copy can own it.
    bool listen(const QString& serverName);
    QString errorString() const;
    QString fullServerName() const;

    void setReadDeadline(std::chrono::milliseconds deadline) { _deadline = deadline; }

signals:
    void activationRequested();
    void messageIgnored();

private:
    void onNewConnection();
    void read(QLocalSocket* socket);
    void handle(const QByteArray& message, bool oversized);

    QLocalServer* _server;
    QString _error; // set when listen() refused before asking the server
    std::chrono::milliseconds _deadline{2000};
};

// A second copy's end: connects, checks that this user's process listens there (else it hands nothing
// over), writes the message, waits for it to be written and disconnects.
// finished() always follows send(), after returning to the event loop, whatever happened. One send()
// per object.
class HandOverSender final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HandOverSender)
public:
    explicit HandOverSender(QObject* parent = nullptr);
    void send(const QString& serverName, const QByteArray& message = kHandOverMessage);
    // The last send() found a listener at the other end.
    bool reachedPeer() const { return _reachedPeer; }

signals:
    void finished();

private:
    void finish();

    QLocalSocket* _socket;
    QTimer* _deadline;
    QByteArray _message;
    bool _finished = false;
    bool _reachedPeer = false;
};

} // namespace quorix
