/*
 * Sends requests for the tests and folds each exchange, redirects included, into one SimReply.
 * send and sendForm build an HttpRequest and hand it to a shared loop, which makes one attempt per
 * pass and rewrites the request in place for the next hop. The reply carries either an error or
 * the final answer's status, type and body, with the followed URLs kept in both cases.
 */
#include "SimClient.h"

#include "support/BlockingExchange.h"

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

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

SimReply exchange(HttpRequest request, const SendOptions& options)
{
    SimReply result;
    for (;;) {
        const ExchangeOutcome outcome = exchangeOnce(request, std::chrono::milliseconds(options.transferTimeoutMs));
        if (!outcome.answer) {
            result.error = outcome.error;
            return result;
        }
        const HttpAnswer& answer = *outcome.answer;
        // A redirect status without a Location is returned as a final answer, since there is
        // nowhere to go.
        if (!isRedirect(answer.status) || answer.header("Location").isEmpty()) {
            result.status = answer.status;
            result.contentType = answer.contentType();
            result.body = answer.body;
            return result;
        }
        // Checked before following: with a limit of 5, the redirect answering the sixth request
        // fails the call, and status stays 0.
        if (result.redirects.size() == options.maxRedirects) {
            result.error = kTooManyRedirects;
            return result;
        }
        // resolved() lets a relative Location build on the URL just asked.
        request.url = request.url.resolved(QUrl::fromEncoded(answer.header("Location")));
        result.redirects.append(request.url);
        // 303, and 301/302 after a POST, go on as a GET without the body.
        if (answer.status == 303 || (request.method == "POST" && answer.status <= 302)) {
            request.method = "GET";
            request.body.clear();
            request.headers.removeIf([](const auto& header) { return header.first.toLower() == "content-type"; });
        }
    }
}

} // namespace

SimReply send(const QByteArray& method,
              const QString& url,
              const RawHeaders& headers,
              const QByteArray& body,
              const SendOptions& options)
{
    return exchange(HttpRequest{method, QUrl(url), headers, body}, options);
}

SimReply sendForm(const QString& url, const RawHeaders& headers, const QList<FormField>& fields)
{
    const QByteArray boundary = "sim-client-form-boundary-7f3a9c";
    QByteArray body;
    for (const FormField& field : fields) {
        body += "--" + boundary + "\r\ncontent-disposition: form-data; name=\"" + field.name + "\"\r\n";
        // These lines must come before the blank line that ends the part's head.
        for (const auto& [name, value] : field.extraHeaders)
            body += name + ": " + value + "\r\n";
        body += "\r\n" + field.value + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    RawHeaders all = headers;
    all.append({"Content-Type", "multipart/form-data; boundary=" + boundary});
    return exchange(HttpRequest{"POST", QUrl(url), all, body}, SendOptions{});
}

} // namespace quorix::test
