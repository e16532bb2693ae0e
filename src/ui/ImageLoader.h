#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class QUrl;

namespace quorix {

// Why an image could not be had: not an http(s) URL, a transfer failure, too large, not an image.
class ImageLoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Images named by URL (avatars, banners). Each URL is fetched once; the image's bytes as they came
// (checked to decode) or the failure are kept in memory for the life of the process, and concurrent
// requests for the same URL share one transfer, so rebuilding a screen never fetches again. Only
// http(s) URLs are fetched. Keeping the encoded bytes rather than the decoded picture keeps a banner
// at its file size; the widgets keep only what they paint (see ImageSlot::setShaper).
class ImageLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageLoader)
public:
    static constexpr qint64 kDefaultMaxBytes = 10 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultTimeout{15'000};
    // Decoded images are cut down to this many pixels on their longer side: nothing on the screens
    // is larger, and a huge picture must not cost hundreds of megabytes.
    static constexpr int kMaxSide = 2048;

    // The process-wide loader, owned by the application object.
    static ImageLoader& instance();
    static bool isLoadableUrl(const QString& url);

    // Completes with the image, or fails with ImageLoadError. Already settled for a URL seen before.
    QFuture<QImage> load(const QString& url);
    // The image at once (decoded from memory) when this URL has loaded before: lets a rebuild paint
    // without waiting.
    std::optional<QImage> cached(const QString& url) const;
    bool hasFailed(const QString& url) const;

    void setLimits(qint64 maxBytes, std::chrono::milliseconds timeout);
    // Forgets every image and failure (tests).
    void clear();

private:
    // One URL: waiting for its transfer, loaded (the bytes) or failed (the reason).
    struct Entry
    {
        bool settled = false;
        QByteArray bytes;
        std::string failure;
        QList<std::shared_ptr<QPromise<QImage>>> waiting;
    };

    explicit ImageLoader(QObject* parent);
    void fetch(const QString& key, const QUrl& url);
    void settle(const QString& key, QByteArray bytes, const QImage& image, std::string failure);

    QHash<QString, Entry> _entries;
    qint64 _maxBytes = kDefaultMaxBytes;
    std::chrono::milliseconds _timeout = kDefaultTimeout;
};

// One image by URL for one widget: follows the loader and says when there is something new to paint.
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

    // An empty URL means no picture; a URL seen before is served from memory at once.
    void setUrl(const QString& url);
    const QString& url() const { return _url; }
    Status status() const { return _status; }
    const QImage& image() const { return _image; }

signals:
    void changed();

private:
    void settle(Status status, const QImage& image);

    QString _url;
    Status _status = Status::Empty;
    QImage _image;
    Shaper _shaper;
};

} // namespace quorix
