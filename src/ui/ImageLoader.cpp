/*
 * Fetches pictures by URL, keeps their encoded bytes or the reason they failed in one table, and
 * feeds them to slots that each follow one URL. ImageLoader::load() makes the table entry, fetch()
 * runs the transfer, and settle() closes the entry and completes the futures waiting on it; later
 * requests are answered from the entry. A slot looks in the table first and calls load() only for
 * a URL that has not settled. The table has no lock, so its users and the transfer's continuations
 * must share a thread.
 */
#include "ui/ImageLoader.h"

#include "service/ApiError.h"
#include "service/HttpCall.h"
#include "state/Continuation.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <memory>
#include <utility>

namespace quorix {
namespace {

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is read without decoding the pixels, so the limit is set before the picture is
    // read. 4096 x 1024 becomes 2048 x 512; a picture within the limit is not enlarged.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > ImageLoader::kMaxSide || size.height() > ImageLoader::kMaxSide))
        reader.setScaledSize(size.scaled(ImageLoader::kMaxSide, ImageLoader::kMaxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        throw ImageLoadError("not an image: " + reader.errorString().toStdString());
    return image;
}

QFuture<QImage> failedFuture(const std::string& why)
{
    QPromise<QImage> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(ImageLoadError(why)));
    // Without finish() the promise's destructor would cancel the future.
    promise.finish();
    return promise.future();
}

// Turns a decoding error into a failed future, so load() reports it the same way as a failed
// transfer.
QFuture<QImage> decodedFuture(const QByteArray& bytes)
{
    try {
        return QtFuture::makeReadyFuture(decode(bytes));
    } catch (const ImageLoadError& error) {
        return failedFuture(error.what());
    }
}

} // namespace

ImageLoader::ImageLoader(QObject* parent)
    : QObject(parent)
{
}

ImageLoader& ImageLoader::instance()
{
    // The application object deletes the loader as its child; the QPointer then turns null, and a
    // later application object gets a new loader.
    static QPointer<ImageLoader> loader;
    if (!loader)
        loader = new ImageLoader(QCoreApplication::instance());
    return *loader;
}

bool ImageLoader::isLoadableUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

QFuture<QImage> ImageLoader::load(const QString& url)
{
    // The entry goes in before the transfer starts, so a second request for the URL joins it. A
    // refused URL is kept as a failure too.
    if (!_entries.contains(url)) {
        _entries.insert(url, Entry{});
        if (isLoadableUrl(url))
            fetch(url, QUrl(url, QUrl::StrictMode));
        else
            settle(url, {}, {}, "not an http(s) URL: " + url.toStdString());
    }
    Entry& entry = _entries[url];
    if (!entry.settled) {
        auto promise = std::make_shared<QPromise<QImage>>();
        promise->start();
        entry.waiting.append(promise);
        return promise->future();
    }
    return entry.failure.empty() ? decodedFuture(entry.bytes) : failedFuture(entry.failure);
}

// Nothing comes back for an unknown, unfinished or failed URL. Each hit decodes the bytes again,
// so callers should hold on to the picture.
std::optional<QImage> ImageLoader::cached(const QString& url) const
{
    const auto found = _entries.constFind(url);
    if (found == _entries.cend() || !found->settled || !found->failure.empty())
        return std::nullopt;
    try {
        return decode(found->bytes);
    } catch (const ImageLoadError&) {
        return std::nullopt; // checked when it arrived; cannot happen
    }
}

bool ImageLoader::hasFailed(const QString& url) const
{
    const auto found = _entries.constFind(url);
    return found != _entries.cend() && found->settled && !found->failure.empty();
}

void ImageLoader::setLimits(qint64 maxBytes, std::chrono::milliseconds timeout)
{
    _maxBytes = maxBytes;
    _timeout = timeout;
}

void ImageLoader::clear()
{
    // Unfinished promises go with their entries, which cancels their futures.
    _entries.clear();
}

void ImageLoader::fetch(const QString& key, const QUrl& url)
{
    // The same exchange as the service's calls: redirects checked by hand, no resends, a stall
    // timeout and a size limit.
    QPointer<ImageLoader> self(this);
    HttpCall::send(HttpRequest{"GET", url, {}, {}}, HttpExchange::Limits{_timeout, _maxBytes})
        .then([self, key](const HttpAnswer& answer) {
            if (!self)
                return;
            try {
                if (answer.status < 200 || answer.status > 299)
                    throw ImageLoadError("HTTP status " + std::to_string(answer.status));
                const QImage image = decode(answer.body); // only bytes that decode are kept
                // The picture decoded for the check also serves the waiting requests, sparing each
                // a decode.
                self->settle(key, answer.body, image, {});
            } catch (const ImageLoadError& error) {
                self->settle(key, {}, {}, error.what());
            }
        })
        .onFailed([self, key](const ApiError& error) {
            if (self)
                self->settle(key, {}, {}, error.message().toStdString());
        });
}

void ImageLoader::settle(const QString& key, QByteArray bytes, const QImage& image, std::string failure)
{
    const auto found = _entries.find(key);
    if (found == _entries.end() || found->settled)
        return; // forgotten by clear() while the transfer ran
    found->settled = true;
    found->bytes = std::move(bytes);
    found->failure = std::move(failure);
    // The waiting promises are taken out first: finishing one runs continuations that may load again.
    const QList<std::shared_ptr<QPromise<QImage>>> waiting = std::exchange(found->waiting, {});
    // Copied as well: a continuation may insert into or clear the table, after which found may no
    // longer point at an entry.
    const std::string reason = found->failure;
    for (const auto& promise : waiting) {
        if (reason.empty())
            promise->addResult(image);
        else
            promise->setException(std::make_exception_ptr(ImageLoadError(reason)));
        promise->finish();
    }
}

ImageSlot::ImageSlot(QObject* parent)
    : QObject(parent)
{
}

void ImageSlot::setUrl(const QString& url)
{
    if (url == _url)
        return;
    _url = url;
    if (url.isEmpty()) {
        settle(Status::Empty, {});
        return;
    }
    ImageLoader& loader = ImageLoader::instance();
    if (const auto image = loader.cached(url)) {
        settle(Status::Ready, *image);
        return;
    }
    if (loader.hasFailed(url)) {
        settle(Status::Failed, {});
        return;
    }
    settle(Status::Loading, {});
    // The continuation context lives as long as the process; the slot may go first.
    QPointer<ImageSlot> self(this);
    loader.load(url)
        .then(continuationContext(),
              [self, url](const QImage& image) {
                  // The slot may have moved on to another URL meanwhile; the answer for the first
                  // must not replace the second's picture.
                  if (self && self->_url == url)
                      self->settle(Status::Ready, image);
              })
        .onFailed(continuationContext(), [self, url] {
            if (self && self->_url == url)
                self->settle(Status::Failed, {});
        });
}

void ImageSlot::reshape()
{
    if (_status != Status::Ready)
        return;
    // With a shaper the slot holds only the shaped result, so the source comes from the loader
    // again; if the table was cleared, the old shape stays.
    if (const auto image = ImageLoader::instance().cached(_url))
        settle(Status::Ready, *image);
}

void ImageSlot::settle(Status status, const QImage& image)
{
    // Status and picture are both set before changed() goes out, so listeners read a matching
    // pair. The shaper sees only Ready pictures.
    _status = status;
    _image = status == Status::Ready && _shaper ? _shaper(image) : image;
    emit changed();
}

} // namespace quorix
