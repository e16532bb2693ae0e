#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace quorix {

// One picture by URL for one widget: asks the ImageStore for its bytes, decodes them (at most
// limits::kImageSide pixels on the longer side, so a huge picture never costs hundreds of megabytes)
// and says when there is something new to paint. Bytes that do not decode count as a failure, for
// every widget that asks for that URL.
class ImageSlot final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageSlot)
public:
    enum class Status { Empty, Loading, Ready, Failed };

    explicit ImageSlot(QObject* parent = nullptr);

    // Turns the decoded picture into what the widget paints (scaled to its box, corners rounded...),
    // so the slot keeps that instead of the full-size picture. Applied to pictures that arrive from
    // now on; reshape() applies it again to the current one (after the widget changed size, say).
    using Shaper = std::function<QImage(const QImage&)>;
    void setShaper(Shaper shaper) { _shaper = std::move(shaper); }
    void reshape();

    // An empty URL means no picture; a URL kept by the store is served from memory at once.
    void setUrl(const QString& url);
    const QString& url() const { return _url; }
    Status status() const { return _status; }
    const QImage& image() const { return _image; }

    // The picture in these bytes, or a null image when they hold none.
    static QImage decode(const QByteArray& bytes, QString* error = nullptr);

signals:
    void changed();

private:
    void load();
    void showBytes(const QByteArray& bytes);
    void settle(Status status, const QImage& image);

    QString _url;
    Status _status = Status::Empty;
    QImage _image;
    Shaper _shaper;
};

} // namespace quorix
