#pragma once

#include "common/Limits.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorix {

// Why a picture could not be had: not an http(s) URL, a transfer failure, too large, not a picture.
class ImageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Pictures named by URL (avatars, banners) as the bytes that came, fetched through the service client's
// own exchange (redirects checked by hand, nothing sent twice, a stall timeout and a size bound).
// Each URL is fetched once while it is kept: concurrent requests share one transfer, and a failure is
// remembered too. What is kept is bounded in total; the least recently used picture goes first and is
// fetched again if it is ever asked for again. Decoding is the screens' business (ImageSlot): a picture
// that does not decode is reported back with reject() and then counts as failed.
class ImageStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageStore)
public:
    static constexpr qint64 kDefaultMaxBytes = limits::kImageBytes;
    static constexpr std::chrono::milliseconds kDefaultTimeout = limits::kImageStall;
    static constexpr qint64 kDefaultCacheBytes = limits::kImageCacheBytes;

    // The process-wide store, owned by the application object.
    static ImageStore& instance();

    // Completes with the picture's bytes, or fails with ImageError. Settled at once for a URL kept.
    QFuture<QByteArray> load(const QString& url);
    // The bytes at once when this URL is kept; counts as a use.
    std::optional<QByteArray> cached(const QString& url);
    bool hasFailed(const QString& url) const;
    // The bytes of this URL are no picture: they are dropped and the URL counts as failed.
    void reject(const QString& url, const std::string& reason);

    void setLimits(qint64 maxBytes, std::chrono::milliseconds timeout, qint64 cacheBytes = kDefaultCacheBytes);
    // The bytes kept at the moment.
    qint64 keptBytes() const { return _keptBytes; }
    // Forgets every picture and failure (tests).
    void clear();

private:
    // One URL: waiting for its transfer, kept (the bytes) or failed (the reason).
    struct Entry
    {
        bool settled = false;
        QByteArray bytes;
        std::string failure;
        quint64 lastUse = 0;
        QList<std::shared_ptr<QPromise<QByteArray>>> waiting;
    };

    explicit ImageStore(QObject* parent);
    void fetch(const QString& url);
    void settle(const QString& url, const QByteArray& bytes, const std::string& failure);
    void evictBeyondBudget(const QString& keep);

    QHash<QString, Entry> _entries;
    qint64 _maxBytes = kDefaultMaxBytes;
    std::chrono::milliseconds _timeout = kDefaultTimeout;
    qint64 _cacheBytes = kDefaultCacheBytes;
    qint64 _keptBytes = 0;
    quint64 _uses = 0;
};

} // namespace quorix
