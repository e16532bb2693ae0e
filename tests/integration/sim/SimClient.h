#pragma once

#include "common/Json.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>

namespace quorix::test {

// One finished exchange with the sim, as a plain HTTP client saw it.
struct SimReply
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QList<QUrl> redirects; // each Location followed, in order

    // The body as JSON (discarded when it is not JSON).
    Json json() const;
};

// JSON values compared by their compact text, so a failure shows both sides.
QString jsonText(const Json& value);
#define QCOMPARE_JSON(actual, expected) QCOMPARE(quorix::test::jsonText(actual), quorix::test::jsonText(expected))

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

// A field of a multipart form; extra head lines go after content-disposition.
struct FormField
{
    QByteArray name;
    QByteArray value;
    RawHeaders extraHeaders;
};

struct SendOptions
{
    int maxRedirects = 5;      // redirects followed, as the client does; more fail the call
    int transferTimeoutMs = 0; // give up when nothing arrives for this long; 0: never
};

// One request through QNetworkAccessManager, waited for on a local event loop (bounded).
SimReply send(const QByteArray& method,
              const QString& url,
              const RawHeaders& headers = {},
              const QByteArray& body = {},
              const SendOptions& options = {});
// A POST of a multipart/form-data form.
SimReply sendForm(const QString& url, const RawHeaders& headers, const QList<FormField>& fields);

} // namespace quorix::test
