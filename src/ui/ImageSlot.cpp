#include "ui/ImageSlot.h"

#include "state/Continuation.h"
#include "state/ImageStore.h"
#include "ui/PictureDecoder.h"

namespace quorix {

ImageSlot::ImageSlot(QObject* parent)
    : QObject(parent)
{
    connect(&PictureDecoder::instance(), &PictureDecoder::decoded, this, &ImageSlot::decoded);
    // A picture that failed is asked for again once the store says its failure has had its time.
    connect(&ImageStore::instance(), &ImageStore::retryDue, this, [this](const QString& url) {
        if (_status == Status::Failed && url == _url)
            load();
    });
}

void ImageSlot::setUrl(const QString& url)
{
    if (url == _url)
        return;
    _url = url;
    _picture = {};
    _pictureBox = {};
    _decoding = false; // an answer for the URL before is not for this one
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
        decode(*bytes);
        return;
    }
    if (store.hasFailed(_url)) {
        settle(Status::Failed, {});
        return;
    }
    if (_status != Status::Ready)
        settle(Status::Loading, {});
    // Only the answer for the URL the slot still shows is used.
    const QString url = _url;
    Continuation<QByteArray, ImageSlot, PictureError>(store.load(url), this)
        .onValue([url](ImageSlot& self, const QByteArray& bytes) {
            if (self._url == url)
                self.decode(bytes);
        })
        .onFailure([url](const PictureError&, ImageSlot* self) {
            if (self && self->_url == url)
                self->settle(Status::Failed, {});
        })
        .run();
}

void ImageSlot::decode(const QByteArray& bytes)
{
    if (_status != Status::Ready)
        settle(Status::Loading, {});
    // One decode at a time per slot: when its answer comes for a box the widget no longer has, the slot
    // asks again for the box it has then.
    if (_decoding)
        return;
    _decoding = true;
    _decodingBox = box();
    PictureDecoder::instance().request(_url, bytes, _decodingBox);
}

void ImageSlot::decoded(const QString& url, QSize box, const QImage& picture, const QString& error)
{
    if (!_decoding || url != _url || box != _decodingBox)
        return;
    _decoding = false;
    if (picture.isNull()) {
        ImageStore::instance().reject(_url, PictureError(QStringLiteral("not a picture to show: ") + error));
        settle(Status::Failed, {});
        return;
    }
    _pictureBox = box;
    settle(Status::Ready, picture);
    if (box != this->box())
        load();
}

void ImageSlot::reshape()
{
    if (_status != Status::Ready)
        return;
    // Shaped pictures let the decoded one go: it is decoded again from the store's bytes, and until then
    // the widget paints what it has.
    if (_picture.isNull() || _pictureBox != box()) {
        load();
        return;
    }
    settle(Status::Ready, _picture);
}

void ImageSlot::settle(Status status, const QImage& picture)
{
    _status = status;
    // What the widget paints is all that is kept: with a shaper, the decoded picture (at full colour
    // depth and often larger than the shape) goes once it is shaped.
    _picture = status == Status::Ready && !_shaper ? picture : QImage();
    _image = status == Status::Ready && _shaper ? _shaper(picture) : picture;
    emit changed();
}

} // namespace quorix
