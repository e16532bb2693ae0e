#include "ui/ImageSlot.h"

#include "common/Limits.h"
#include "state/Continuation.h"
#include "state/ImageStore.h"

#include <QBuffer>
#include <QImageReader>

namespace quorix {

ImageSlot::ImageSlot(QObject* parent)
    : QObject(parent)
{
    // A picture that failed is asked for again once the store says its failure has had its time.
    connect(&ImageStore::instance(), &ImageStore::retryDue, this, [this](const QString& url) {
        if (_status == Status::Failed && url == _url)
            load();
    });
}

QImage ImageSlot::decode(const QByteArray& bytes, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    constexpr int side = limits::kImageSide;
    if (size.isValid() && (size.width() > side || size.height() > side))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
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
    load();
}

void ImageSlot::load()
{
    ImageStore& store = ImageStore::instance();
    if (const auto bytes = store.cached(_url)) {
        showBytes(*bytes);
        return;
    }
    if (store.hasFailed(_url)) {
        settle(Status::Failed, {});
        return;
    }
    settle(Status::Loading, {});
    // Only the answer for the URL the slot still shows is used.
    const QString url = _url;
    Continuation(store.load(url), this)
        .onValue([url](ImageSlot& self, const QByteArray& bytes) {
            if (self._url == url)
                self.showBytes(bytes);
        })
        .onFailure([url](const ApiError&, ImageSlot* self) {
            if (self && self->_url == url)
                self->settle(Status::Failed, {});
        })
        .run();
}

void ImageSlot::showBytes(const QByteArray& bytes)
{
    QString error;
    const QImage picture = decode(bytes, &error);
    if (picture.isNull()) {
        ImageStore::instance().reject(_url, "not an image: " + error.toStdString());
        settle(Status::Failed, {});
        return;
    }
    settle(Status::Ready, picture);
}

void ImageSlot::reshape()
{
    if (_status != Status::Ready)
        return;
    // The store may have let the bytes go meanwhile: then they are fetched again.
    load();
}

void ImageSlot::settle(Status status, const QImage& image)
{
    _status = status;
    _image = status == Status::Ready && _shaper ? _shaper(image) : image;
    emit changed();
}

} // namespace quorix
