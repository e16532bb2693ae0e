/*
 * Fetches a picture with a single GET and reduces the answer to its status and body.
 */
#include "service/PictureFetch.h"

#include "service/HttpCall.h"
#include "service/ServiceCall.h"

namespace quorix {

QFuture<PictureAnswer> fetchPicture(const QUrl& url, std::chrono::milliseconds stall, qint64 maxBytes)
{
    HttpRequest request{"GET", url, {{QByteArrayLiteral("User-Agent"), serviceUserAgent()}}, {}};
    // Connecting keeps its default bound; the call has no total.
    return HttpCall::send(std::move(request), {stall, maxBytes}).then([](const HttpAnswer& answer) {
        return PictureAnswer{answer.status, answer.body};
    });
}

} // namespace quorix
