// Counts the requests a loopback server receives for one call when it closes the connection after
// reading each request (or answers with bytes that are not HTTP), for Qt's QNetworkAccessManager with
// the request attributes that might matter, a POST whose upload device refuses a second read, and the
// client's own exchange. Prints one table row per client.
#include "service/HttpExchange.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <functional>

using namespace quorix;

namespace {

enum class Fault { Close, Garbage };

// Reads requests (head and Content-Length body) and meets each with the fault; counts them.
class FaultyServer final : public QObject
{
public:
    explicit FaultyServer(Fault fault)
        : _fault(fault)
    {
        // A client that sends again usually opens a second connection, so the loop takes every
        // waiting socket and each gets its own reader.
        connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                // Sockets live until this server is destroyed, so an address used as a key in
                // _buffers cannot come back for a later connection.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            }
        });
        // Port 0 lets the system pick a free port; url() reads it back, so it is only meaningful
        // after this call.
        _server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/malls/x").arg(_server.serverPort())); }
    int requests = 0;

private:
    void onReadyRead(QTcpSocket* socket)
    {
        // A request may arrive in several pieces: each readyRead appends to this socket's bytes
        // and returns until the whole request is there, so one request is never counted twice.
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Without a Content-Length line the length stays 0, and a GET is complete at its blank
        // line.
        qsizetype length = 0;
        for (const QByteArray& line : buffer.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". For the 25-byte JSON body of qtCall(), a head
        // ending at offset 200 needs 229 bytes before the request counts.
        if (buffer.size() < headEnd + 4 + length)
            return;
        buffer.clear();
        ++requests;
        // Close sends nothing, so the client sees the connection end without a byte of reply;
        // Garbage sends these bytes first, and disconnectFromHost() still writes them out before
        // it closes.
        if (_fault == Fault::Garbage)
            socket->write("SSH-2.0-OpenSSH\r\n\r\n");
        socket->disconnectFromHost();
    }

    Fault _fault;
    QTcpServer _server;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

// An upload device that can be read once: Qt must fail rather than send the body again.
class OnceDevice final : public QBuffer
{
public:
    explicit OnceDevice(const QByteArray& data) { setData(data); }
    // Rewinding is what Qt needs to send a body again; once readData() has run this refuses it.
    bool reset() override { return !_read && QBuffer::reset(); }
    // Being sequential, the device would be copied into memory by Qt before sending, which is why
    // qtCall() turns that buffering off.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        _read = true;
        return QBuffer::readData(data, maxSize);
    }

private:
    bool _read = false;
};

// The faulty server lives on this thread too, so it accepts and reads only while this loop runs.
// Returns after 10 s even if the reply has not finished, without telling the caller.
void waitForFinished(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Probe
{
    QString name;
    std::function<QString(const QUrl&)> call; // runs one call, returns its error text
};

// Runs one request to its end and returns the reply's error text. Any method but "GET" is sent as
// a POST. The manager is new for each call, so no open connection is carried over from an earlier
// one; setUp may be empty, and runs last so it can override the defaults.
QString qtCall(const QUrl& url,
               const QByteArray& method,
               const std::function<void(QNetworkRequest&)>& setUp,
               bool onceDevice = false)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray body = R"({"gpuInfo":"G","mac":"M"})";
    if (onceDevice) {
        // Unbuffered, so Qt reads the device itself instead of a copy it could send again.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        // A sequential device cannot tell its size, and Qt needs the length stated to send it
        // unbuffered.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    }
    if (setUp)
        setUp(request);
    OnceDevice device(body);
    device.open(QIODevice::ReadOnly);
    QNetworkReply* reply = method == "GET" ? manager.get(request)
                           : onceDevice    ? manager.post(request, &device)
                                           : manager.post(request, body);
    // A reply that has already finished would not emit finished() again, and the wait would last
    // its full 10 s.
    if (!reply->isFinished())
        waitForFinished(reply);
    const QString error = reply->errorString();
    delete reply;
    return error;
}

// The same single call through HttpExchange. The text stays "answered" unless failed() replaces
// it. The loop has no timer of its own and ends only on one of the two signals, which must come
// after start() returns, since quit() does nothing before exec().
QString exchangeCall(const QUrl& url, const QByteArray& method)
{
    HttpExchange exchange(HttpRequest{method, url, {}, method == "GET" ? QByteArray() : QByteArray("{}")},
                          {std::chrono::seconds(10), 1 << 20});
    QString error = QStringLiteral("answered");
    QObject::connect(&exchange, &HttpExchange::failed, &exchange, [&](const QString& message) { error = message; });
    QEventLoop loop;
    QObject::connect(&exchange, &HttpExchange::failed, &loop, &QEventLoop::quit);
    QObject::connect(&exchange, &HttpExchange::answered, &loop, &QEventLoop::quit);
    exchange.start();
    loop.exec();
    return error;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    // These are set together, so the row shows whether the whole set changes the count, not which
    // setting did.
    const auto attributes = [](QNetworkRequest& request) {
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
        request.setRawHeader("Connection", "close");
    };
    const QList<Probe> probes{
        {"Qt GET", [](const QUrl& url) { return qtCall(url, "GET", {}); }},
        {"Qt GET, no HTTP/2, no pipelining, no cache, Connection: close",
         [&](const QUrl& url) { return qtCall(url, "GET", attributes); }},
        {"Qt POST", [](const QUrl& url) { return qtCall(url, "POST", {}); }},
        {"Qt POST, unbuffered upload device read once", [](const QUrl& url) { return qtCall(url, "POST", {}, true); }},
        {"own exchange GET", [](const QUrl& url) { return exchangeCall(url, "GET"); }},
        {"own exchange POST", [](const QUrl& url) { return exchangeCall(url, "POST"); }},
    };

    QTextStream out(stdout);
    out << "| client | fault | requests per call (min-max over " << runs << " calls) | error |\n|---|---|---|---|\n";
    for (const Probe& probe : probes) {
        for (const Fault fault : {Fault::Close, Fault::Garbage}) {
            int least = INT_MAX, most = 0;
            QString error;
            for (int i = 0; i < runs; ++i) {
                // A new server for each call starts the count at 0 and gives the call a port of
                // its own.
                FaultyServer server(fault);
                // Only the last call's error text reaches the table, while the counts cover all
                // runs.
                error = probe.call(server.url());
                least = qMin(least, server.requests);
                most = qMax(most, server.requests);
            }
            // Equal counts print as one number, such as 1; counts from 1 to 2 print as 1-2.
            out << "| " << probe.name << " | " << (fault == Fault::Close ? "closed" : "not HTTP") << " | " << least
                << (least == most ? QString() : QStringLiteral("-%1").arg(most)) << " | " << error << " |\n";
            out.flush();
        }
    }
    return 0;
}
