#pragma once

#include "service/HttpMessage.h"

#include <QString>

#include <chrono>
#include <optional>

namespace quorix::test {

// One request on the client's own exchange (one connection, sent once, never again), waited for on a
// local event loop. error is empty when an answer came; redirects are not followed.
struct ExchangeOutcome
{
    std::optional<HttpAnswer> answer;
    QString error;
};
ExchangeOutcome exchangeOnce(const HttpRequest& request,
                             std::chrono::milliseconds stallTimeout = std::chrono::seconds(15));

} // namespace quorix::test
