#pragma once

#include <QByteArray>
#include <QFuture>
#include <QUrl>

#include <chrono>

namespace quorix {

// What a picture's address answered: the status and the body as they came.
struct PictureAnswer
{
    int status = 0;
    QByteArray body;
};

// One GET of a picture's http(s) address on the client's own exchange (redirects checked by hand,
// nothing sent twice), carrying "Host" and the client's "User-Agent" and nothing else: no token, no
// device code. Fails with ApiError (Failed) when nothing moves for `stall` or the body would pass
// `maxBytes`, and on any transport failure.
QFuture<PictureAnswer> fetchPicture(const QUrl& url, std::chrono::milliseconds stall, qint64 maxBytes);

} // namespace quorix
