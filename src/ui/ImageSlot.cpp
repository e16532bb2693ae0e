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
    PictureDecoder& decoder = PictureDecoder::instance();
    if (const auto bytes = store.cached(_url)) {
        if (const QImage kept = decoder.kept(_url, box()); !kept.isNull()) {
            _pictureBox = box();
            settle(Status::Ready, kept);
            return;
        }
        decode(*bytes);
        return;
    }
    // The store let the bytes go (or never had them): so do the pictures decoded from them.
    decoder.forget(_url);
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
    settle(Status::Ready, _picture);
    if (_pictureBox != box())
        load();
}

void ImageSlot::settle(Status status, const QImage& picture)
{
    _status = status;
    _picture = status == Status::Ready ? picture : QImage();
    _image = status == Status::Ready && _shaper ? _shaper(picture) : picture;
    emit changed();
}

} // namespace quorix
