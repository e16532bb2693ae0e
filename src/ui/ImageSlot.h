#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

namespace quorix {

// One picture by URL for one widget: asks the ImageStore for its bytes, has the PictureDecoder decode
// them away from the screen's thread, at the size the widget shows them (or at most
// limits::kImageSide pixels on the longer side when it does not say), and says when there is something
// new to paint. Bytes that do not decode, or declare too many pixels, count as a failure, for every
// widget that asks for that URL.
class ImageSlot final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageSlot)
public:
    enum class Status { Empty, Loading, Ready, Failed };

    explicit ImageSlot(QObject* parent = nullptr);

    // Turns the decoded picture into what the widget paints (scaled to its box, corners rounded...),
    // so the slot keeps that instead of the decoded picture. Applied to pictures that arrive from now
    // on; reshape() applies it again (after the widget changed size or place, say) to the picture
    // decoded again from the store's bytes, the old shape painted meanwhile.
    using Shaper = std::function<QImage(const QImage&)>;
    void setShaper(Shaper shaper) { _shaper = std::move(shaper); }
    // The box the widget shows the picture in, in device pixels: it is decoded for that box.
    using Sizer = std::function<QSize()>;
    void setSizer(Sizer sizer) { _sizer = std::move(sizer); }
    // Shapes the picture held again at once; when the box has changed, a picture decoded for the new box
    // follows.
    void reshape();

    // An empty URL means no picture. While the store still keeps the URL's bytes, they are decoded again
    // without another transfer.
    void setUrl(const QString& url);
    const QString& url() const { return _url; }
    Status status() const { return _status; }
    const QImage& image() const { return _image; }

signals:
    void changed();

private:
    QSize box() const { return _sizer ? _sizer() : QSize(); }
    void load();
    void decode(const QByteArray& bytes);
    void decoded(const QString& url, QSize box, const QImage& picture, const QString& error);
    void settle(Status status, const QImage& picture);

    QString _url;
    Status _status = Status::Empty;
    QImage _picture; // as decoded, for _pictureBox; only without a shaper
    QSize _pictureBox;
    QImage _image;          // as shaped
    bool _decoding = false; // a decode for _decodingBox is under way
    QSize _decodingBox;
    Shaper _shaper;
    Sizer _sizer;
};

} // namespace quorix
