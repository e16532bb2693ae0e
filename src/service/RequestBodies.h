#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace quorix {

// One text field of a multipart/form-data body: name, value.
using FormField = QPair<QString, QString>;

struct MultipartForm
{
    QByteArray body;
    QByteArray contentType; // "multipart/form-data; boundary=..."
};

// The multipart/form-data body (RFC 7578) of the given text fields, in their order, with the given
// boundary. Only parts whose value holds non-ASCII text name their charset and transfer encoding.
MultipartForm buildMultipartForm(const QList<FormField>& fields, const QByteArray& boundary);

// A random boundary that occurs in none of the names and values.
QByteArray randomBoundaryFor(const QList<FormField>& fields);

// The sign-in form: "username" then "password", with a fresh random boundary.
MultipartForm signInForm(const QString& username, const QString& password);

// The start request body: compact UTF-8 JSON {"gpuInfo":...,"mac":...}, non-ASCII text unescaped.
QByteArray startSessionBody(const QString& gpuInfo, const QString& mac);

// The session code as one percent-encoded path segment: "/", "?", "#", "%" and the like are escaped,
// unreserved characters stay as they are, so plain codes go unchanged. Throws ApiError for "." and
// "..", which no URL can carry as a literal segment.
QString sessionCodeSegment(const QString& code);

} // namespace quorix
