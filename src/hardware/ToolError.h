#pragma once

#include <QString>

#include <stdexcept>

namespace quorix {

// Why a system tool gave nothing to read: not found on PATH, failed to start, crashed, printed more
// than its bound or was ended for running too long. The probe turns it into its fallbacks; it is never
// a service error.
class ToolError final : public std::runtime_error
{
public:
    explicit ToolError(const QString& message)
        : std::runtime_error(message.toStdString())
        , _message(message)
    {
    }

    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};

} // namespace quorix
