/*
 * Builds the errors of failed service calls: each factory fixes the kind through the private
 * constructor, then fills the one extra field that belongs to it.
 */
#include "service/ApiError.h"

#include <QCoreApplication>

namespace quorix {

ApiError::ApiError(const QString& message)
    : ApiError(Kind::Failed, message)
{
}

// what() gets the text as UTF-8, while message() keeps the QString.
ApiError::ApiError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , _kind(kind)
    , _message(message)
{
}

ApiError ApiError::refused(const std::optional<QString>& serviceMessage)
{
    // Without a service message the default text is shown, but serviceMessage() stays nullopt, so
    // a caller can tell the two cases apart.
    ApiError error(Kind::Refused, serviceMessage.value_or(QCoreApplication::translate(
                                      "quorix::ApiError", "The service declined the request")));
    error._serviceMessage = serviceMessage;
    return error;
}

ApiError ApiError::tokenExpired(const std::optional<QString>& tokenSent)
{
    // The token itself goes into no text: only into the field the sign-in's owner compares.
    ApiError error(Kind::TokenExpired, QCoreApplication::translate("quorix::ApiError", "The sign-in has expired"));
    error._tokenSent = tokenSent;
    return error;
}

ApiError ApiError::afterSend(const QString& message)
{
    ApiError error(Kind::Failed, message);
    error._outcomeUnknown = true;
    return error;
}

} // namespace quorix
