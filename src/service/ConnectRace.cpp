/*
 * Races TCP connections to one peer and reports either the first connected socket or a single
 * failure text. start() resolves the name, orders the addresses and calls startNextAttempt(),
 * which runs again from the _nextAttempt timer or straight after a failed attempt. The _deadline
 * timer bounds the whole phase. Success, failure and destruction all pass through abort(), which
 * sets _done; nothing resets it, so one object serves one race.
 */
#include "service/ConnectRace.h"

#include "service/HttpMessage.h"

#include <QHostInfo>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace quorix {

ConnectRace::ConnectRace(Settings settings, QObject* parent)
    : QObject(parent)
    , _settings(std::move(settings))
    , _deadline(new QTimer(this))
    , _nextAttempt(new QTimer(this))
{
    _deadline->setSingleShot(true);
    _deadline->setInterval(_settings.timeout);
    connect(_deadline, &QTimer::timeout, this, &ConnectRace::onTimeout);
    _nextAttempt->setSingleShot(true);
    _nextAttempt->setInterval(_settings.attemptDelay);
    connect(_nextAttempt, &QTimer::timeout, this, &ConnectRace::startNextAttempt);
}

ConnectRace::~ConnectRace()
{
    abort();
}

// For A4, B6, C4, C4, D6 the second C4 is dropped, the families become B6, D6 and A4, C4, and the
// result is B6, A4, D6, C4. When one family runs out, the rest of the other follows in order.
QList<QHostAddress> ConnectRace::attemptOrder(const QList<QHostAddress>& addresses)
{
    QList<QHostAddress> v6;
    QList<QHostAddress> v4;
    for (const QHostAddress& address : addresses) {
        QList<QHostAddress>& family = address.protocol() == QAbstractSocket::IPv6Protocol ? v6 : v4;
        if (!v6.contains(address) && !v4.contains(address))
            family.append(address);
    }
    QList<QHostAddress> order;
    for (qsizetype i = 0; i < qMax(v6.size(), v4.size()); ++i) {
        if (i < v6.size())
            order.append(v6[i]);
        if (i < v4.size())
            order.append(v4[i]);
    }
    return order;
}

void ConnectRace::start(const QString& host, quint16 port, const QString& described)
{
    _described = described;
    _port = port;
    _deadline->start();
    if (_settings.socksProxy.type() == QNetworkProxy::Socks5Proxy) {
        // The proxy looks the name up and connects; there is nothing to race.
        QTcpSocket* socket = newSocket();
        // Replaces the NoProxy that newSocket() sets. _pending stays empty, so a failure of this
        // one attempt ends the race.
        socket->setProxy(_settings.socksProxy);
        socket->connectToHost(host, port);
        return;
    }
    QHostAddress literal;
    if (literal.setAddress(host)) {
        start(QList<QHostAddress>{literal}, port, described);
        return;
    }
    _lookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
        // The look-up is over, so abort() must no longer try to cancel its id.
        _lookupId = -1;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            fail(info.errorString());
        else
            start(info.addresses(), _port, _described);
    });
}

void ConnectRace::start(const QList<QHostAddress>& addresses, quint16 port, const QString& described)
{
    _described = described;
    _port = port;
    // Already running when a look-up led here; restarting it would grant the phase a second full
    // time-out.
    if (!_deadline->isActive())
        _deadline->start();
    _pending = attemptOrder(addresses);
    startNextAttempt();
}

void ConnectRace::abort()
{
    _done = true;
    _deadline->stop();
    _nextAttempt->stop();
    if (_lookupId != -1) {
        QHostInfo::abortHostLookup(_lookupId);
        _lookupId = -1;
    }
    dropAttempts();
}

QTcpSocket* ConnectRace::newSocket()
{
    QTcpSocket* socket = _settings.tls ? new QSslSocket(this) : new QTcpSocket(this);
    // The proxy, if any, was chosen for the address as a whole; the socket must not choose again.
    socket->setProxy(QNetworkProxy::NoProxy);
    _attempts.append(socket);
    connect(socket, &QTcpSocket::connected, this, [this, socket] { onAttemptConnected(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { onAttemptFailed(socket); });
    return socket;
}

void ConnectRace::startNextAttempt()
{
    // The timer can still fire after a failed attempt has handed over to the last address; the
    // empty list then ends the matter here.
    if (_done || _pending.isEmpty())
        return;
    const QHostAddress address = _pending.takeFirst();
    QTcpSocket* socket = newSocket();
    // With a delay of 250 ms, three attempts start at 0, 250 and 500 ms. If the first is refused
    // at 20 ms, the second starts at 20 and the third at 270.
    if (!_pending.isEmpty())
        _nextAttempt->start();
    // Signals are connected first: a connection can fail before connectToHost returns.
    socket->connectToHost(address, _port);
}

void ConnectRace::onAttemptConnected(QTcpSocket* socket)
{
    if (_done)
        return;
    // Taken off the list before abort(), which would otherwise close and delete the winner along
    // with the rest.
    _attempts.removeOne(socket);
    disconnect(socket, nullptr, this, nullptr);
    abort();
    emit connected(socket);
}

void ConnectRace::onAttemptFailed(QTcpSocket* socket)
{
    if (_done)
        return;
    _lastError = socket->errorString();
    _attempts.removeOne(socket);
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    // Deleted later because this runs inside the socket's own signal.
    socket->deleteLater();
    if (!_pending.isEmpty())
        startNextAttempt(); // a refused address hands over at once
    else if (_attempts.isEmpty())
        fail(_lastError);
}

void ConnectRace::onTimeout()
{
    fail(ConnectRace::tr("no connection within %1").arg(describeDuration(_settings.timeout)));
}

void ConnectRace::fail(const QString& reason)
{
    // Everything is stopped before the signal goes out, so no second one can follow. abort() must
    // leave _lastError intact, since reason may refer to it.
    abort();
    emit failed(ConnectRace::tr("Could not connect to %1: %2").arg(_described, reason));
}

void ConnectRace::dropAttempts()
{
    for (QTcpSocket* socket : std::as_const(_attempts)) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    _attempts.clear();
}

} // namespace quorix
