#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QUrl;

namespace quorix {

// Why an image could not be had: not an http(s) URL, a transfer failure, too large, not an image.
class ImageLoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Images named by URL (avatars, banners). Each URL is fetched once; the decoded image (or the
// failure) is kept in memory for the life of the process, and concurrent requests for the same URL
// share one transfer, so rebuilding a screen never fetches again. Only http(s) URLs are fetched.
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
    // The image at once when this URL has loaded before: lets a rebuild paint without waiting.
    std::optional<QImage> cached(const QString& url) const;
    bool hasFailed(const QString& url) const;

    void setLimits(qint64 maxBytes, std::chrono::milliseconds timeout);
    // Forgets every image and failure (tests).
    void clear();

private:
    explicit ImageLoader(QObject* parent);
    QFuture<QImage> fetch(const QUrl& url);

    QNetworkAccessManager* m_network;
    QHash<QString, QFuture<QImage>> m_entries;
    qint64 m_maxBytes = kDefaultMaxBytes;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
};

// One image by URL for one widget: follows the loader and says when there is something new to paint.
class ImageSlot final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageSlot)
public:
    enum class Status { Empty, Loading, Ready, Failed };

    explicit ImageSlot(QObject* parent = nullptr);

    // An empty URL means no picture; a URL seen before is served from memory at once.
    void setUrl(const QString& url);
    const QString& url() const { return m_url; }
    Status status() const { return m_status; }
    const QImage& image() const { return m_image; }

signals:
    void changed();

private:
    void settle(Status status, const QImage& image);

    QString m_url;
    Status m_status = Status::Empty;
    QImage m_image;
};

} // namespace quorix
