#include "app/HandOver.h"

#include "app/AppLog.h"
#include "common/Json.h"
#include "common/JsonDepth.h"
#include "common/Limits.h"
#include "platform/InstanceLock.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

#ifdef Q_OS_UNIX
#include <QFile>
#include <sys/un.h>
#endif

namespace quorix {

bool isActivationRequest(const QByteArray& data)
{
    const qsizetype zero = data.indexOf('\0');
    const QByteArray bytes = zero < 0 ? data : data.left(zero);
    // Stateless: a sequence cut off at the end is an error, not something held back for bytes to come.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // Deep nesting is refused before the parser builds (and later frees) a tree of it.
    if (utf8.hasError() || !jsonNestingWithin(bytes, limits::kJsonDepth))
        return false;
    const Json value = Json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
    return value.is_array();
}

HandOverListener::HandOverListener(QObject* parent)
    : QObject(parent)
    , _server(new QLocalServer(this))
{
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &HandOverListener::onNewConnection);
}

HandOverListener::~HandOverListener() = default;

bool HandOverListener::listen(const QString& serverName)
{
    _error.clear();
    if (serverName.isEmpty()) {
        _error = QStringLiteral("no name to listen on");
        return false;
    }
#ifdef Q_OS_UNIX
    // A socket's address holds only so many bytes; Qt reports a longer path with a stale errno.
    const qsizetype room = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;
    if (QFile::encodeName(serverName).size() > room) {
        _error = QStringLiteral("the socket path %1 is longer than the %2 bytes a local socket allows")
                     .arg(serverName)
                     .arg(room);
        return false;
    }
#endif
    if (_server->listen(serverName))
        return true;
    if (_server->serverError() == QAbstractSocket::AddressInUseError && QLocalServer::removeServer(serverName))
        return _server->listen(serverName);
    return false;
}

QString HandOverListener::errorString() const
{
    return _error.isEmpty() ? _server->errorString() : _error;
}

QString HandOverListener::fullServerName() const
{
    return _server->fullServerName();
}

void HandOverListener::onNewConnection()
{
    while (QLocalSocket* socket = _server->nextPendingConnection())
        read(socket);
}

void HandOverListener::read(QLocalSocket* socket)
{
    struct Reading
    {
        QByteArray data;
        bool done = false;
    };
    auto reading = std::make_shared<Reading>();

    // Read once per connection, whichever end comes first; the socket goes with it.
    auto finish = [this, socket, reading] {
        if (reading->done)
            return;
        reading->done = true;
        socket->abort();
        socket->deleteLater();
        const bool oversized = reading->data.size() > maxMessageSize;
        handle(reading->data, oversized);
    };
    auto absorb = [socket, reading, finish] {
        if (reading->done)
            return;
        // One byte past the limit is enough to know the message is too long.
        reading->data += socket->read(maxMessageSize + 1 - reading->data.size());
        if (reading->data.contains('\0') || reading->data.size() > maxMessageSize ||
            socket->state() != QLocalSocket::ConnectedState)
            finish();
    };

    connect(socket, &QLocalSocket::readyRead, this, absorb);
    connect(socket, &QLocalSocket::disconnected, this, absorb);
    connect(socket, &QLocalSocket::errorOccurred, this, absorb);
    QTimer::singleShot(_deadline, socket, finish);
    // Data and the close may both have arrived before the connection was taken.
    if (socket->bytesAvailable() > 0 || socket->state() != QLocalSocket::ConnectedState)
        absorb();
}

void HandOverListener::handle(const QByteArray& message, bool oversized)
{
    if (!oversized && isActivationRequest(message)) {
        qCInfo(lcApp, "Another copy of the program asked this one to come to the front");
        emit activationRequested();
        return;
    }
    qCInfo(lcApp, "Ignored a hand-over message that is not a JSON array (%lld bytes%s)",
           static_cast<long long>(message.size()), oversized ? ", too long" : "");
    emit messageIgnored();
}

HandOverSender::HandOverSender(QObject* parent)
    : QObject(parent)
    , _socket(new QLocalSocket(this))
    , _deadline(new QTimer(this))
{
    _deadline->setSingleShot(true);
    _deadline->setInterval(std::chrono::seconds(2));
    connect(_deadline, &QTimer::timeout, this, &HandOverSender::finish);
    connect(_socket, &QLocalSocket::connected, this, [this] {
        // Nothing goes to a listener of another user's, whatever the path led to.
        if (!platform::peerIsThisUser(_socket->socketDescriptor())) {
            qCWarning(lcApp, "The program listening on %s runs as another user; nothing is handed over",
                      qUtf8Printable(_socket->fullServerName()));
            finish();
            return;
        }
        _reachedPeer = true;
        platform::allowPeerToActivate(_socket->socketDescriptor());
        _socket->write(_message);
        // Closes once the message is written.
        _socket->disconnectFromServer();
    });
    connect(_socket, &QLocalSocket::disconnected, this, &HandOverSender::finish);
    connect(_socket, &QLocalSocket::errorOccurred, this, &HandOverSender::finish);
}

void HandOverSender::send(const QString& serverName, const QByteArray& message)
{
    _message = message;
    _deadline->start();
    if (serverName.isEmpty()) {
        finish();
        return;
    }
    _socket->connectToServer(serverName, QIODevice::WriteOnly);
}

void HandOverSender::finish()
{
    if (_finished)
        return;
    _finished = true;
    _deadline->stop();
    _socket->abort();
    // Queued, so a caller that quits on finished() is already in its event loop.
    QMetaObject::invokeMethod(this, &HandOverSender::finished, Qt::QueuedConnection);
}

} // namespace quorix
