#pragma once

#include <QString>

#include <stdexcept>

namespace quorix {

// Why a picture could not be had: not an http(s) URL, a transfer that failed or answered no picture
// (a status outside 2xx, an empty answer, too large), or bytes the screens could not decode. Its own
// kind, not a service error: a picture that fails only shows as missing.
class PictureError final : public std::runtime_error
{
public:
    explicit PictureError(const QString& message)
        : std::runtime_error(message.toStdString())
        , _message(message)
    {
    }

    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};

} // namespace quorix
