#include "ui/ImageLoader.h"

#include "dashboard/Continuation.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <memory>

namespace quorix {
namespace {

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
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
    promise.finish();
    return promise.future();
}

} // namespace

ImageLoader::ImageLoader(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

ImageLoader& ImageLoader::instance()
{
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
    if (const auto found = m_entries.constFind(url); found != m_entries.cend())
        return *found;
    QFuture<QImage> future = isLoadableUrl(url) ? fetch(QUrl(url, QUrl::StrictMode))
                                                : failedFuture("not an http(s) URL: " + url.toStdString());
    m_entries.insert(url, future);
    return future;
}

std::optional<QImage> ImageLoader::cached(const QString& url) const
{
    const auto found = m_entries.constFind(url);
    if (found == m_entries.cend() || !found->isFinished() || found->isCanceled() || found->resultCount() == 0)
        return std::nullopt;
    return found->result();
}

bool ImageLoader::hasFailed(const QString& url) const
{
    const auto found = m_entries.constFind(url);
    return found != m_entries.cend() && found->isFinished() && found->resultCount() == 0;
}

void ImageLoader::setLimits(qint64 maxBytes, std::chrono::milliseconds timeout)
{
    m_maxBytes = maxBytes;
    m_timeout = timeout;
}

void ImageLoader::clear()
{
    m_entries.clear();
}

QFuture<QImage> ImageLoader::fetch(const QUrl& url)
{
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = m_network->get(request);

    const qint64 maxBytes = m_maxBytes;
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, promise, tooLarge] {
        reply->deleteLater();
        try {
            if (*tooLarge)
                throw ImageLoadError("image larger than allowed");
            if (reply->error() != QNetworkReply::NoError)
                throw ImageLoadError(reply->errorString().toStdString());
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status > 299)
                throw ImageLoadError("HTTP status " + std::to_string(status));
            promise->addResult(decode(reply->readAll()));
        } catch (const ImageLoadError&) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

ImageSlot::ImageSlot(QObject* parent)
    : QObject(parent)
{
}

void ImageSlot::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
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
                  if (self && self->m_url == url)
                      self->settle(Status::Ready, image);
              })
        .onFailed(continuationContext(), [self, url] {
            if (self && self->m_url == url)
                self->settle(Status::Failed, {});
        });
}

void ImageSlot::settle(Status status, const QImage& image)
{
    m_status = status;
    m_image = image;
    emit changed();
}

} // namespace quorix
