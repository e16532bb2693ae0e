/*
 * Runs the fake service as a child process and drives it over HTTP. start() launches it and reads
 * the port it chose from its standard output; origin() and the calls built on it need that port.
 * The control methods go through control(), which reduces an exchange to the answer's "data" or
 * nothing, while signIn() makes its own exchange with the service's login endpoint. A SimFault is
 * a JSON object filled by its named constructors and sent by setFault().
 */
#include "support/ServiceSim.h"

#include "service/RequestBodies.h"
#include "support/BlockingExchange.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QUrl>

namespace quorix::test {

namespace {

// Applied twice in start(): to launching the process, then afresh to waiting for its port line.
constexpr int kStartTimeoutMs = 10000;
constexpr std::chrono::milliseconds kControlTimeout{5000};

// Parses without exceptions: a missing answer, an empty body or malformed text gives a discarded
// value. That value is not an object, so callers check is_object() before they look for a field.
Json bodyJson(const ExchangeOutcome& outcome)
{
    const QByteArray body = outcome.answer ? outcome.answer->body : QByteArray();
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

} // namespace

// Starts the object as {"kind": kind}; the named constructors then add the fields that belong to
// that kind.
SimFault::SimFault(const char* kind)
    : _fields(Json{{"kind", kind}})
{
}

SimFault SimFault::status(int code)
{
    SimFault fault("status");
    fault._fields["status"] = code;
    return fault;
}

// The body travels as a JSON string, so it must be UTF-8: dump() in setFault() throws on other
// bytes. raw() takes those.
SimFault SimFault::status(int code, const QByteArray& body, const QByteArray& contentType)
{
    SimFault fault = status(code);
    fault._fields["body"] = body.toStdString();
    // Left out when empty, so the request to the sim then has no "contentType" field at all.
    if (!contentType.isEmpty())
        fault._fields["contentType"] = contentType.toStdString();
    return fault;
}

SimFault SimFault::html(int status)
{
    SimFault fault("html");
    fault._fields["status"] = status;
    return fault;
}

SimFault SimFault::invalidUtf8(int status)
{
    SimFault fault("invalidUtf8");
    fault._fields["status"] = status;
    return fault;
}

SimFault SimFault::raw(int status, const QByteArray& body, const QByteArray& contentType)
{
    SimFault fault("raw");
    fault._fields["status"] = status;
    // Base64 keeps the control request valid JSON whatever the bytes are: the single byte FF is
    // sent as "/w==".
    fault._fields["bodyBase64"] = body.toBase64().toStdString(); // any bytes, not only UTF-8
    fault._fields["contentType"] = contentType.toStdString();
    return fault;
}

SimFault SimFault::redirect(int hops, int status)
{
    SimFault fault("redirect");
    fault._fields["hops"] = hops;
    fault._fields["status"] = status;
    return fault;
}

SimFault SimFault::redirectLoop(int status)
{
    SimFault fault("redirectLoop");
    fault._fields["status"] = status;
    return fault;
}

SimFault SimFault::delay(int ms)
{
    SimFault fault("delay");
    fault._fields["ms"] = ms;
    return fault;
}

SimFault SimFault::drop()
{
    return SimFault("drop");
}

SimFault SimFault::stall()
{
    return SimFault("stall");
}

// Changes this fault in place, and a second call replaces the first count. The returned reference
// is good for chaining, as in setFault("user", SimFault::status(500).times(1)); a reference kept
// from such a temporary would dangle after the statement.
SimFault& SimFault::times(int k)
{
    _fields["times"] = k;
    return *this;
}

ServiceSim::ServiceSim()
    : ServiceSim(Options{})
{
}

// Does not throw when the sim fails to start. The port then stays 0 and the reason is in
// errorString(), so a test checks isRunning() first.
ServiceSim::ServiceSim(const Options& options)
{
    start(options);
}

ServiceSim::~ServiceSim()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    // Each wait is bounded, so a sim that ignores the terminate request holds up the test for
    // about four seconds at most.
    if (!_process.waitForFinished(3000)) {
        _process.kill();
        _process.waitForFinished(1000);
    }
}

// Returns with either _port set or _error filled. The arguments for the default options are --port
// 0 --account demo:demo-password; options left unset are not passed, which leaves the sim its own
// defaults.
void ServiceSim::start(const Options& options)
{
#ifndef QUORIX_SIM_PATH
    Q_UNUSED(options);
    _error = QStringLiteral("the fake service was not built (QUORIX_BUILD_SIM is off)");
#else
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0")};
    for (const Account& account : options.accounts)
        arguments << QStringLiteral("--account") << account.username + u':' + account.password;
    // 17 significant digits are enough for a double to come back from text unchanged.
    if (options.tokenTtlSeconds)
        arguments << QStringLiteral("--token-ttl") << QString::number(*options.tokenTtlSeconds, 'g', 17);
    if (options.profitRatePerHour)
        arguments << QStringLiteral("--profit-rate") << QString::number(*options.profitRatePerHour, 'g', 17);
    if (options.timeScale)
        arguments << QStringLiteral("--time-scale") << QString::number(*options.timeScale, 'g', 17);
    arguments << options.extraArguments;

    // The sim's diagnostics go straight to the test's standard error.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(QStringLiteral(QUORIX_SIM_PATH), arguments);
    if (!_process.waitForStarted(kStartTimeoutMs)) {
        _error = QStringLiteral("cannot start the fake service: ") + _process.errorString();
        return;
    }
    // Multiline mode lets ^ and $ match at line ends, so the port line is found even when other
    // output comes before it.
    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"),
                                              QRegularExpression::MultilineOption);
    // Collects everything read so far, because the port line may arrive in several pieces.
    QByteArray output;
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && _process.state() == QProcess::Running) {
        // waitForReadyRead() waits for new data, so bytes that are already buffered must be read
        // first or the loop could sleep on them until the deadline.
        if (_process.bytesAvailable() == 0)
            _process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        output += _process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        // The line break proves that the number is complete. If 41873 arrived as "41" and then
        // "873", the pattern would already match the first piece and give port 41.
        if (match.hasMatch() && output.endsWith('\n')) {
            _port = static_cast<quint16>(match.captured(1).toUInt());
            return;
        }
    }
    _error = _process.state() == QProcess::Running
                 ? QStringLiteral("the fake service did not report its port within 10 s")
                 : QStringLiteral("the fake service exited with code %1 (its standard error says why)")
                       .arg(_process.exitCode());
    // Reached only without a port: a sim that still runs is ended here rather than left to the
    // destructor.
    _process.kill();
    _process.waitForFinished(1000);
#endif
}

bool ServiceSim::isRunning() const
{
    // Both halves matter: the port stays 0 until the sim has reported it, and it is not cleared
    // when the process ends later.
    return _port != 0 && _process.state() == QProcess::Running;
}

QString ServiceSim::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

QString ServiceSim::baseUrl() const
{
    return origin() + QStringLiteral("/malls");
}

// The path is added to origin(), not baseUrl(), so control paths carry no "/malls". Success takes
// status 200, a JSON object and "success" true; everything else is logged and gives nullopt.
std::optional<Json> ServiceSim::control(const QByteArray& method, const QString& path, const QByteArray& body)
{
    if (!isRunning()) {
        qWarning("ServiceSim: %s %s while the sim is not running: %s", method.constData(), qPrintable(path),
                 qPrintable(_error));
        return std::nullopt;
    }
    HttpRequest request{method, QUrl(origin() + path), {}, body};
    if (!body.isEmpty())
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    const ExchangeOutcome outcome = exchangeOnce(request, kControlTimeout);
    const Json answer = bodyJson(outcome);
    // 0 stands for no HTTP answer at all, which fails the status check below.
    const int status = outcome.answer ? outcome.answer->status : 0;
    if (status != 200 || !answer.is_object() || answer.value("success", false) != true) {
        qWarning("ServiceSim: %s %s failed: status %d, %s, body %s", method.constData(), qPrintable(path), status,
                 qPrintable(outcome.error), outcome.answer ? outcome.answer->body.left(500).constData() : "");
        return std::nullopt;
    }
    // A success without "data" gives a JSON null inside the optional, so has_value() is still true
    // for commands that return nothing.
    return answer.contains("data") ? answer["data"] : Json();
}

bool ServiceSim::setFault(const QString& endpoint, const SimFault& fault)
{
    // Works on a copy, so one SimFault can be set on several endpoints. status(500).times(1) for
    // "user" sends the fields kind "status", status 500, times 1 and endpoint "user".
    Json fields = fault.fields();
    fields["endpoint"] = endpoint.toStdString();
    return control("POST", QStringLiteral("/__sim/faults"), QByteArray::fromStdString(fields.dump())).has_value();
}

bool ServiceSim::clearFaults()
{
    return control("DELETE", QStringLiteral("/__sim/faults")).has_value();
}

bool ServiceSim::expireTokens()
{
    return control("POST", QStringLiteral("/__sim/expire-tokens")).has_value();
}

bool ServiceSim::reset()
{
    return control("POST", QStringLiteral("/__sim/reset")).has_value();
}

bool ServiceSim::clearRequests()
{
    return control("DELETE", QStringLiteral("/__sim/requests")).has_value();
}

// A failed call and an answer that is not an array both give an empty list; only the warning from
// control() tells a failed call from a sim with nothing to list.
QList<Json> ServiceSim::listOf(const QString& path)
{
    QList<Json> list;
    const auto data = control("GET", path);
    if (data && data->is_array()) {
        for (const auto& item : *data)
            list.append(item);
    }
    return list;
}

QList<Json> ServiceSim::requests(const QString& pathPrefix)
{
    QList<Json> matching;
    const std::string prefix = pathPrefix.toStdString();
    for (const Json& record : listOf(QStringLiteral("/__sim/requests"))) {
        // rfind() from position 0 can match only at the start, which makes this a prefix test.
        // "/malls/login" keeps "/malls/login" but not "/malls/user", and an empty prefix keeps
        // every record.
        if (record.value("path", std::string()).rfind(prefix, 0) == 0)
            matching.append(record);
    }
    return matching;
}

QList<Json> ServiceSim::sessions()
{
    return listOf(QStringLiteral("/__sim/sessions"));
}

QList<Json> ServiceSim::accounts()
{
    return listOf(QStringLiteral("/__sim/accounts"));
}

// Fails without a warning, unlike the control calls. The content type comes from the form because
// it names the boundary that separates the parts of this body.
std::optional<QString> ServiceSim::signIn(const QString& username, const QString& password)
{
    if (!isRunning())
        return std::nullopt;
    const MultipartForm form = signInForm(username, password);
    const HttpRequest request{"POST",
                              QUrl(baseUrl() + QStringLiteral("/login")),
                              {{"deviceCode", "00-00-00-00-00-00"}, {"Content-Type", form.contentType}},
                              form.body};
    const Json answer = bodyJson(exchangeOnce(request, kControlTimeout));
    if (!answer.is_object() || answer.value("success", false) != true || !answer["data"].is_object() ||
        !answer["data"]["token"].is_string())
        return std::nullopt;
    return QString::fromStdString(answer["data"]["token"].get<std::string>());
}

} // namespace quorix::test
