// The rental session controller: the part of DashboardPageState that starts, keeps alive and ends a
// rental session, with its three timers and its dialogs.
#include "common/Log.h"
#include "common/TrayBridge.h"
#include "dashboard/Continuation.h"
#include "dashboard/DashboardPageState.h"
#include "dashboard/Dialogs.h"
#include "service/ApiClient.h"
#include "service/ApiError.h"

#include <QTimer>

namespace quorix {
namespace {

const QString kFailedToStart = QStringLiteral("Failed to start session");
const QString kFailedToEnd = QStringLiteral("Failed to end session");

QString networkError(const std::exception& error)
{
    return QStringLiteral("Network error: ") + errorDescription(error);
}

// A member that must be a number when present: absent or null reads as 0.0, any other type is an error.
double numberOrZero(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return 0.0;
    if (!it->is_number())
        throw ApiError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    return it->get<double>();
}

} // namespace

QFuture<void> DashboardPageState::_start()
{
    if (_isMining || _isStarting || !_gpuData)
        return QtFuture::makeReadyFuture();
    update([&] { _isStarting = true; });

    QPointer self(this);
    return ApiClient::startSession(_gpuData->name(), _gpuData->mac())
        .then(continuationContext(),
              [self](const Json& answer) {
                  if (stillMounted(self))
                      self->applyStartAnswer(answer);
              })
        // A cancelled request is simply over; handled before failures, which Qt 6.4 would otherwise turn
        // into a plain finish.
        .onCanceled(continuationContext(), [] {})
        .onFailed(continuationContext(),
                  [self](const std::exception& error) {
                      // Every failed service call leaves a "<tag> error: " line, like the loads and heartbeat.
                      logLine(QStringLiteral("[START] error: ") + errorDescription(error));
                      if (stillMounted(self))
                          self->_showErrorDialog(networkError(error));
                  })
        .then(continuationContext(), [self] {
            if (stillMounted(self))
                self->update([&] { self->_isStarting = false; });
        });
}

void DashboardPageState::applyStartAnswer(const Json& answer)
{
    const auto data = answer.find("data");
    if (!isSuccess(answer) || data == answer.end() || data->is_null()) {
        _showErrorDialog(answerMessage(answer).value_or(kFailedToStart));
        return;
    }
    if (!data->is_object())
        throw ApiError(QStringLiteral("\"data\" is not an object"));
    const auto code = data->find("code");
    if (code == data->end() || !code->is_string())
        throw ApiError(QStringLiteral("\"code\" is not a text"));
    // The code is held before the numbers are read, as the service's session exists from here on.
    _rentCode = toQString(code->get<std::string>());
    const double rate = numberOrZero(*data, "profit");
    const double baseTotal = numberOrZero(*data, "totalProfit");

    m_sessionBaseTotal = baseTotal;
    update([&] {
        _isMining = true;
        _profitPerHour = rate;
        _totalProfit = baseTotal;
        _sessionStart = m_clock();
    });
    trayStatusNotifier().setValue(kStatusMining);
    trayProfitNotifier().setValue(_totalProfit);
    _loadProfit();
    startSessionTimers();
}

void DashboardPageState::startSessionTimers()
{
    // No session timer exists outside Mining and Ending; cancelling first keeps that true whatever
    // happened before.
    cancelSessionTimers();
    _heartbeatTimer = makePeriodicTimer(m_timings.heartbeat, &DashboardPageState::heartbeatTick);
    _profitTimer = makePeriodicTimer(m_timings.profitRefresh, &DashboardPageState::profitTick);
    _elapsedTimer = makePeriodicTimer(m_timings.elapsedTick, &DashboardPageState::runningProfitTick);
}

void DashboardPageState::cancelSessionTimers()
{
    cancelTimer(_elapsedTimer);
    cancelTimer(_heartbeatTimer);
    cancelTimer(_profitTimer);
}

void DashboardPageState::runningProfitTick()
{
    if (!m_mounted || !_sessionStart)
        return;
    // Whole seconds, truncated toward zero; recomputed from the wall clock, so a late tick loses nothing.
    const qint64 elapsed = _sessionStart->msecsTo(m_clock()) / 1000;
    update([&] { _totalProfit = m_sessionBaseTotal + _profitPerHour * (static_cast<double>(elapsed) / 3600.0); });
    trayProfitNotifier().setValue(_totalProfit);
}

void DashboardPageState::heartbeatTick()
{
    if (!_rentCode)
        return;
    // The answer is not examined: a refused heartbeat changes nothing, and there is no retry.
    ApiClient::heartbeat(*_rentCode).onFailed(continuationContext(), [](const std::exception& error) {
        logLine(QStringLiteral("[HEARTBEAT] error: ") + errorDescription(error));
        return false;
    });
}

void DashboardPageState::profitTick()
{
    _loadProfit();
}

QFuture<void> DashboardPageState::_end()
{
    if (!_isMining || _isEnding || !_rentCode)
        return QtFuture::makeReadyFuture();
    update([&] { _isEnding = true; });

    QPointer self(this);
    return ApiClient::endSession(*_rentCode)
        .then(continuationContext(),
              [self](const Json& answer) {
                  if (!stillMounted(self))
                      return;
                  self->cancelSessionTimers();
                  self->applyEndAnswer(answer);
              })
        .onCanceled(continuationContext(), [] {})
        .onFailed(continuationContext(),
                  [self](const std::exception& error) {
                      logLine(QStringLiteral("[END] error: ") + errorDescription(error));
                      // The timers go even without the page. A destroyed state took its timers with it,
                      // and a disposed one has cancelled them, so this is the live page's case in practice.
                      if (self)
                          self->cancelSessionTimers();
                      if (!stillMounted(self))
                          return;
                      self->dropSessionLocally();
                      self->_showErrorDialog(networkError(error));
                  })
        .then(continuationContext(), [self] {
            if (stillMounted(self))
                self->update([&] { self->_isEnding = false; });
        });
}

void DashboardPageState::applyEndAnswer(const Json& answer)
{
    if (!isSuccess(answer)) {
        dropSessionLocally();
        _showErrorDialog(answerMessage(answer).value_or(kFailedToEnd));
        return;
    }
    const double sessionProfit = numberOrZero(answer, "data");
    dropSessionLocally();
    // The total shows the service's figure again; the estimate's base and rate stay for the screen.
    _loadProfit();
    showDialog(sessionEndedDialog(sessionProfit));
}

void DashboardPageState::dropSessionLocally()
{
    update([&] { _isMining = false; });
    _rentCode.reset();
    trayStatusNotifier().setValue(kStatusIdle);
}

void DashboardPageState::_showErrorDialog(const QString& message)
{
    showDialog(errorDialog(message));
}

void DashboardPageState::showDialog(const DialogSpec& dialog)
{
    // Above every route when the navigator is mounted; otherwise in the page's own context.
    if (Navigator* navigator = navigatorKey())
        navigator->showDialog(dialog);
    else
        emit dialogRequested(dialog);
}

} // namespace quorix
