#include "service/RequestBodies.h"

#include "common/Json.h"
#include "service/ApiError.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUrl>

namespace quorix {
namespace {

bool isAsciiOnly(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

// Field names go inside a quoted header parameter: quote and line breaks are percent-encoded the way
// browsers do it, so a name can never end the parameter or the header line.
QByteArray quotedFieldName(const QString& name)
{
    QByteArray out = name.toUtf8();
    out.replace("\r\n", "%0D%0A");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    out.replace('"', "%22");
    return out;
}

bool occursInFields(const QByteArray& boundary, const QList<FormField>& fields)
{
    for (const auto& [name, value] : fields) {
        if (quotedFieldName(name).contains(boundary) || value.toUtf8().contains(boundary))
            return true;
    }
    return false;
}

} // namespace

MultipartForm buildMultipartForm(const QList<FormField>& fields, const QByteArray& boundary)
{
    MultipartForm form;
    for (const auto& [name, value] : fields) {
        form.body += "--" + boundary + "\r\n";
        form.body += "content-disposition: form-data; name=\"" + quotedFieldName(name) + "\"\r\n";
        if (!isAsciiOnly(value)) {
            form.body += "content-type: text/plain; charset=utf-8\r\n";
            form.body += "content-transfer-encoding: binary\r\n";
        }
        form.body += "\r\n" + value.toUtf8() + "\r\n";
    }
    form.body += "--" + boundary + "--\r\n";
    form.contentType = "multipart/form-data; boundary=" + boundary;
    return form;
}

QByteArray randomBoundaryFor(const QList<FormField>& fields)
{
    // Letters and digits only: no quoting needed in the content type, and 40 random characters
    // (within RFC 2046's 70) make a clash with the values practically impossible; checked anyway.
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray boundary;
    do {
        boundary = "quorix-form-";
        for (int i = 0; i < 40; ++i)
            boundary += alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))];
    } while (occursInFields(boundary, fields));
    return boundary;
}

MultipartForm signInForm(const QString& username, const QString& password)
{
    const QList<FormField> fields{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    return buildMultipartForm(fields, randomBoundaryFor(fields));
}

QByteArray startSessionBody(const QString& gpuInfo, const QString& mac)
{
    Json body = Json::object();
    body["gpuInfo"] = toStd(gpuInfo);
    body["mac"] = toStd(mac);
    const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString sessionCodeSegment(const QString& code)
{
    if (code == QLatin1String(".") || code == QLatin1String(".."))
        throw ApiError(QCoreApplication::translate("quorix::RequestBodies", "Invalid session code: \"%1\"").arg(code));
    return QString::fromLatin1(QUrl::toPercentEncoding(code));
}

} // namespace quorix
