#include "SimClient.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QTimer>

namespace quorix::test {

Json SimReply::json() const
{
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

QString jsonText(const Json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

SimReply exchange(const QByteArray& method,
                  const QString& url,
                  const RawHeaders& headers,
                  const QByteArray& body,
                  const QList<FormField>* fields,
                  const SendOptions& options)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (options.transferTimeoutMs > 0)
        request.setTransferTimeout(options.transferTimeoutMs);

    QHttpMultiPart form(QHttpMultiPart::FormDataType);
    QNetworkReply* reply = nullptr;
    if (fields) {
        for (const FormField& field : *fields) {
            QHttpPart part;
            part.setRawHeader("content-disposition", "form-data; name=\"" + field.name + '"');
            for (const auto& [name, value] : field.extraHeaders)
                part.setRawHeader(name, value);
            part.setBody(field.value);
            form.append(part);
        }
        reply = manager.post(request, &form);
    } else {
        // GET and POST as a client sends them: a custom verb with a (even empty) body behaves otherwise.
        if (method == "GET" && body.isEmpty())
            reply = manager.get(request);
        else if (method == "POST")
            reply = manager.post(request, body);
        else
            reply = manager.sendCustomRequest(request, method, body);
    }

    SimReply result;
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [&result](const QUrl& url) { result.redirects.append(url); });
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(15000); // only against a hung test; faults that stall are ended by transferTimeoutMs
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished())
        reply->abort();
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->rawHeader("Content-Type");
    if (reply->isOpen())
        result.body = reply->readAll();
    delete reply;
    return result;
}

} // namespace

SimReply send(const QByteArray& method,
              const QString& url,
              const RawHeaders& headers,
              const QByteArray& body,
              const SendOptions& options)
{
    return exchange(method, url, headers, body, nullptr, options);
}

SimReply sendForm(const QString& url, const RawHeaders& headers, const QList<FormField>& fields)
{
    return exchange("POST", url, headers, {}, &fields, {});
}

} // namespace quorix::test
