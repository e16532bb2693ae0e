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

    Kind kind() const noexcept { return m_kind; }
    const QString& message() const noexcept { return m_message; }
    const std::optional<QString>& serviceMessage() const noexcept { return m_serviceMessage; }
    const std::optional<QString>& tokenSent() const noexcept { return m_tokenSent; }

private:
    ApiError(Kind kind, const QString& message);

    Kind m_kind = Kind::Failed;
    QString m_message;
    std::optional<QString> m_serviceMessage;
    std::optional<QString> m_tokenSent;
};

} // namespace quorix
