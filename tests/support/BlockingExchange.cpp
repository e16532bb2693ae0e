/*
 * Turns the signal-driven exchange into a blocking call that returns either the answer or the
 * error text.
 */
#include "support/BlockingExchange.h"

#include "service/HttpExchange.h"

#include <QEventLoop>

namespace quorix::test {

ExchangeOutcome exchangeOnce(const HttpRequest& request, std::chrono::milliseconds stallTimeout)
{
    HttpExchange exchange(request, {stallTimeout, 256 * 1024 * 1024});
    ExchangeOutcome outcome;
    QEventLoop loop;
    bool done = false;
    QObject::connect(&exchange, &HttpExchange::answered, &loop, [&](const HttpAnswer& answer) {
        outcome.answer = answer;
        done = true;
        loop.quit();
    });
    QObject::connect(&exchange, &HttpExchange::failed, &loop, [&](const QString& message) {
        outcome.error = message;
        done = true;
        loop.quit();
    });
    exchange.start();
    // The exchange may end inside start(). A quit() before exec() has no effect, so entering the
    // loop then would wait for good.
    if (!done)
        loop.exec(); // the stall timeout ends a silent exchange
    return outcome;
}

} // namespace quorix::test
