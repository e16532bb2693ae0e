#pragma once

#include "service/ApiError.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QString>

#include <optional>
#include <type_traits>
#include <variant>

namespace quorix::test {

// The end of one service call as a test sees it: a value or the ApiError's text.
template <typename T> struct Outcome
{
    // A future without a value (QFuture<void>) holds a monostate here when it completed.
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::optional<QString> error;    // the ApiError's message
    std::optional<ApiError> failure; // the ApiError itself: its kind, the refusal's message, the token sent
    bool finished = false;
    bool unexpectedException = false;
};

// Runs the event loop until the future ends (or the wait gives up) and collects its outcome.
template <typename T> Outcome<T> waitFor(QFuture<T> future, int timeoutMs = 10'000)
{
    QFutureWatcher<T> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(future);
    if (!future.isFinished())
        finished.wait(timeoutMs);
    Outcome<T> outcome;
    outcome.finished = future.isFinished();
    if (!outcome.finished)
        return outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            future.waitForFinished(); // rethrows a failure
            outcome.value = std::monostate();
        } else {
            outcome.value = future.result();
        }
    } catch (const ApiError& e) {
        outcome.error = e.message();
        outcome.failure = e;
    } catch (const std::exception& e) {
        // Callers catch ApiError only: anything else is a fault of the client.
        outcome.error = QStringLiteral("unexpected exception type: ") + QString::fromUtf8(e.what());
        outcome.unexpectedException = true;
    }
    return outcome;
}

} // namespace quorix::test
