#include "service/ApiClient.h"

#include "common/BuildSettings.h"
#include "common/Navigator.h"
#include "service/AnswerDecoding.h"
#include "service/ApiError.h"
#include "service/HttpCall.h"
#include "service/RequestBodies.h"
#include "service/ServiceCall.h"
#include "storage/StoredSignIn.h"

namespace quorix {
namespace {

const QByteArray kUserAgent =
    QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/124.0.0.0 Safari/537.36");
const QByteArray kApiVersion = QByteArrayLiteral("1.001");

QString& baseUrlOverride()
{
    static QString url;
    return url;
}

std::optional<QString>& tokenSlot()
{
    static std::optional<QString> token;
    return token;
}

template <typename T> QFuture<T> failedFuture()
{
    return QtFuture::makeExceptionalFuture<T>(std::current_exception());
}

std::optional<Json> userRecordFrom(const Json& answer)
{
    if (!isSuccess(answer))
        return std::nullopt;
    const auto data = answer.find("data");
    if (data == answer.end() || data->is_null())
        return std::nullopt;
    if (!data->is_object())
        throw ApiError(
            QStringLiteral("The user record is not a JSON object (%1)").arg(QString::fromUtf8(data->type_name())));
    return *data;
}

double profitFrom(const Json& answer)
{
    if (!isSuccess(answer))
        return 0.0;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_number())
        throw ApiError(
            QStringLiteral("The profit is not a JSON number (%1)")
                .arg(data == answer.end() ? QStringLiteral("absent") : QString::fromUtf8(data->type_name())));
    return data->get<double>();
}

QList<Json> bannersFrom(const Json& answer)
{
    QList<Json> banners;
    const auto data = answer.find("data");
    if (!isSuccess(answer) || data == answer.end() || !data->is_array())
        return banners;
    banners.reserve(qsizetype(data->size()));
    for (const Json& element : *data)
        banners.append(element);
    return banners;
}

bool heartbeatAccepted(const Json& answer)
{
    const auto data = answer.find("data");
    return isSuccess(answer) && data != answer.end() && data->is_boolean() && data->get<bool>();
}

} // namespace

QString ApiClient::baseUrl()
{
    return baseUrlOverride().isEmpty() ? QString::fromUtf8(build::baseUrl) : baseUrlOverride();
}

void ApiClient::setBaseUrlForTesting(const QString& url)
{
    baseUrlOverride() = url;
}

void ApiClient::setStallTimeoutForTesting(std::chrono::milliseconds timeout)
{
    setStallTimeout(timeout);
}

const std::optional<QString>& ApiClient::authToken()
{
    return tokenSlot();
}

void ApiClient::setAuthToken(const std::optional<QString>& token)
{
    tokenSlot() = token;
}

HeaderList ApiClient::_headers(const std::optional<QString>& deviceCode)
{
    HeaderList headers{{QByteArrayLiteral("User-Agent"), kUserAgent}, {QByteArrayLiteral("Api-Version"), kApiVersion}};
    // An empty token counts as none: the header is never sent empty.
    if (const auto& token = authToken(); token && !token->isEmpty())
        headers.append({QByteArrayLiteral("token"), token->toUtf8()});
    if (deviceCode)
        headers.append({QByteArrayLiteral("deviceCode"), deviceCode->toUtf8()});
    return headers;
}

QFuture<void> ApiClient::_handleTokenExpired()
{
    setAuthToken(std::nullopt);
    PreferencesStore& store = PreferencesStore::instance();
    store.setBool(prefkeys::isLoggedIn, false);
    store.remove(prefkeys::username);
    store.remove(prefkeys::userId);
    store.remove(prefkeys::token);
    if (Navigator* navigator = navigatorKey())
        navigator->replaceRoute(kRouteLogin);
    return QtFuture::makeReadyFuture();
}

QFuture<Json> ApiClient::login(const QString& username, const QString& password, const QString& deviceCode)
{
    HttpRequest request;
    try {
        request.url = requestUrl(QStringLiteral("/login"));
    } catch (const ApiError&) {
        return failedFuture<Json>();
    }
    const MultipartForm form = signInForm(username, password);
    request.method = "POST";
    request.headers = _headers(deviceCode);
    request.headers.append({QByteArrayLiteral("Content-Type"), form.contentType});
    request.body = form.body;
    // Sign-in writes no log lines, and its answer is UTF-8 whatever its headers say.
    return HttpCall::send(std::move(request), serviceLimits()).then([](const HttpAnswer& answer) {
        return parseAnswerObject(decodeUtf8Strict(answer.body));
    });
}

QFuture<std::optional<Json>> ApiClient::getUserInfo()
{
    return runLoggedCall({QStringLiteral("[USER_INFO]"), "GET", QStringLiteral("/system/biz/user"), {}})
        .then([](const LoggedAnswer& answer) -> QFuture<std::optional<Json>> {
            if (answer.status == 401)
                return _handleTokenExpired().then([] { return std::optional<Json>(); });
            return QtFuture::makeReadyFuture(userRecordFrom(parseAnswerObject(answer.text)));
        })
        .unwrap();
}

QFuture<double> ApiClient::getUserProfit()
{
    return runLoggedCall({QStringLiteral("[PROFIT]"), "GET", QStringLiteral("/system/biz/user/profit/8088"), {}})
        .then([](const LoggedAnswer& answer) -> QFuture<double> {
            if (answer.status == 401)
                return _handleTokenExpired().then([] { return 0.0; });
            return QtFuture::makeReadyFuture(profitFrom(parseAnswerObject(answer.text)));
        })
        .unwrap();
}

QFuture<QList<Json>> ApiClient::getBanners()
{
    return runLoggedCall({QStringLiteral("[BANNER]"), "GET", QStringLiteral("/sz-banner"), {}})
        .then([](const LoggedAnswer& answer) { return bannersFrom(parseAnswerObject(answer.text)); });
}

QFuture<Json> ApiClient::startSession(const QString& gpuInfo, const QString& mac)
{
    return runLoggedCall({QStringLiteral("[START]"), "POST", QStringLiteral("/calc/rent/biz/start"),
                          startSessionBody(gpuInfo, mac)})
        .then([](const LoggedAnswer& answer) { return parseAnswerObject(answer.text); });
}

QFuture<bool> ApiClient::heartbeat(const QString& code)
{
    QString path;
    try {
        path = QStringLiteral("/calc/rent/biz/heartbeat/") + sessionCodeSegment(code);
    } catch (const ApiError&) {
        return failedFuture<bool>();
    }
    return runLoggedCall({QStringLiteral("[HEARTBEAT]"), "GET", path, {}}).then([](const LoggedAnswer& answer) {
        return heartbeatAccepted(parseAnswerObject(answer.text));
    });
}

QFuture<Json> ApiClient::endSession(const QString& code)
{
    QString path;
    try {
        path = QStringLiteral("/calc/rent/biz/end/") + sessionCodeSegment(code);
    } catch (const ApiError&) {
        return failedFuture<Json>();
    }
    return runLoggedCall({QStringLiteral("[END]"), "GET", path, {}}).then([](const LoggedAnswer& answer) {
        return parseAnswerObject(answer.text);
    });
}

} // namespace quorix
