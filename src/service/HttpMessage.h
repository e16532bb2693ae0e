#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

namespace quorix {

// Ordered header set: name, value.
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method; // "GET" or "POST"
    QUrl url;
    HeaderList headers; // in wire order; a body's "Content-Type" is one of them
    QByteArray body;
};

struct HttpAnswer
{
    int status = 0;
    HeaderList headers; // as received, in order
    QByteArray body;
    // A redirect to another origin took the token and device code off the request: the hop that was
    // answered never carried them.
    bool credentialsDropped = false;

    // The first header of that name (names match without regard to case); empty when absent.
    QByteArray header(QByteArrayView name) const;
    QByteArray contentType() const { return header("Content-Type"); }
};

// A time-out as the error texts word it: "60 seconds", "10 minutes", "300 ms".
QString describeDuration(std::chrono::milliseconds duration);

} // namespace quorix
