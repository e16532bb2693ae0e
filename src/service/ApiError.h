#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace quorix {

// The error every failed service call raises. Three kinds, so each caller has one failure path:
// - Failed: the exchange or the answer went wrong (transport, not JSON, a member of the wrong type);
//   message() is the text shown after "Network error: ".
// - Refused: the service answered and declined ("success" not true); serviceMessage() is its "msg".
// - TokenExpired: the service answered 401 to a call that needs the sign-in; tokenSent() is the token
//   that call carried, so an expiry can tell whether it still concerns the current sign-in.
class ApiError : public std::runtime_error
{
public:
    enum class Kind { Failed, Refused, TokenExpired };

    explicit ApiError(const QString& message);
    static ApiError refused(const std::optional<QString>& serviceMessage);
    static ApiError tokenExpired(const std::optional<QString>& tokenSent);
    // A Failed call whose request had been written in full before it failed: the service may have
    // acted on it (a session may have opened), so its outcome is unknown.
    static ApiError afterSend(const QString& message);

    Kind kind() const noexcept { return _kind; }
    const QString& message() const noexcept { return _message; }
    const std::optional<QString>& serviceMessage() const noexcept { return _serviceMessage; }
    const std::optional<QString>& tokenSent() const noexcept { return _tokenSent; }
    bool outcomeUnknown() const noexcept { return _outcomeUnknown; }

private:
    ApiError(Kind kind, const QString& message);

    Kind _kind = Kind::Failed;
    QString _message;
    std::optional<QString> _serviceMessage;
    std::optional<QString> _tokenSent;
    bool _outcomeUnknown = false;
};

} // namespace quorix
