#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <chrono>

class QTcpSocket;
class QTimer;

namespace quorix {

// Opens one TCP connection to a host the way browsers do (RFC 8305, "happy eyeballs"): looks the name
// up, then tries its addresses IPv6 first, alternating the families, starting the next attempt when
// the one before has not connected within the attempt delay (or at once when it failed). The first
// connection wins and the others are dropped, so a network whose IPv6 route is broken costs a quarter
// of a second, not a time-out per address. The whole phase, look-up included, has its own bound.
class ConnectRace final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectRace)
public:
    struct Settings
    {
        bool tls = false; // the sockets are QSslSockets, for encryption started once connected
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds attemptDelay;
        // A SOCKS5 proxy, which looks the name up itself: one attempt, through it. NoProxy otherwise.
        QNetworkProxy socksProxy = QNetworkProxy(QNetworkProxy::NoProxy);
    };

    ConnectRace(Settings settings, QObject* parent = nullptr);
    ~ConnectRace() override;

    // Looks the host up and races its addresses. described names the peer in the failure's text
    // ("api.example", "the proxy at proxy.lan").
    void start(const QString& host, quint16 port, const QString& described);
    // Races these addresses as given by a look-up.
    void start(const QList<QHostAddress>& addresses, quint16 port, const QString& described);
    // Drops every attempt; neither signal follows.
    void abort();

    // The order addresses are tried in: IPv6 first, then the families alternating, each family in
    // the order the look-up gave, duplicates dropped.
    static QList<QHostAddress> attemptOrder(const QList<QHostAddress>& addresses);

signals:
    // The winning socket, connected; the receiver takes it over (it is still a child of the race).
    void connected(QTcpSocket* socket);
    void failed(const QString& message);

private:
    void startNextAttempt();
    void onAttemptConnected(QTcpSocket* socket);
    void onAttemptFailed(QTcpSocket* socket);
    void onTimeout();
    void fail(const QString& reason);
    QTcpSocket* newSocket();
    void dropAttempts();

    Settings _settings;
    QString _described;
    quint16 _port = 0;
    int _lookupId = -1;
    QList<QHostAddress> _pending;
    QList<QTcpSocket*> _attempts;
    QString _lastError;
    QTimer* _deadline;
    QTimer* _nextAttempt;
    bool _done = false;
};

} // namespace quorix
