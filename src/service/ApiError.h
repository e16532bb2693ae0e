#pragma once

#include <QString>

#include <stdexcept>

namespace quorix {

// The error every failed service call raises: transport failures, answers that are not JSON objects,
// "data" of the wrong type. what() and message() carry the text shown after "Network error: ".
class ApiError : public std::runtime_error
{
public:
    explicit ApiError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace quorix
