#pragma once

#include "common/Json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace quorix::test {

// One finished exchange with the sim, as a plain HTTP client saw it.
struct SimReply
{
    QString error; // empty when an answer came; kTooManyRedirects when the chain was cut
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

inline const QString kTooManyRedirects = QStringLiteral("too many redirects");

struct SendOptions
{
    int maxRedirects = 5;          // redirects followed, as the client does; more fail the call
    int transferTimeoutMs = 15000; // give up when nothing arrives for this long
};

// One request on the client's own exchange (every request reaches the wire once), following
// redirects as browsers do, with no loop detection, waited for on a local event loop (bounded).
SimReply send(const QByteArray& method,
              const QString& url,
              const RawHeaders& headers = {},
              const QByteArray& body = {},
              const SendOptions& options = {});
// A POST of a multipart/form-data form.
SimReply sendForm(const QString& url, const RawHeaders& headers, const QList<FormField>& fields);

} // namespace quorix::test
