#pragma once

#include "common/Limits.h"
#include "state/PictureError.h"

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

namespace quorix {

// Pictures named by URL (avatars, banners) as the bytes that came, fetched through the service client's
// own exchange (redirects checked by hand, nothing sent twice, a stall timeout and a size bound).
// Each URL is fetched once while it is kept: concurrent requests share one transfer, and a failure is
// remembered too, for a while: after Timings::pictureRetryFirst (doubling with each failure in a row, up
// to pictureRetryLongest), or as soon as the network comes back for a failed transfer (once per such
// wait: a network that comes and goes does not fetch it more often), the URL is due again: hasFailed()
// says no, retryDue() tells those who show it, and the next load() fetches it. An
// address that is no http(s) URL stays failed. What is kept is bounded in total; the least recently
// used picture goes first and is fetched again if it is ever asked for again. Decoding is the screens'
// business (ImageSlot): a picture that does not decode is reported back with reject() and then counts
// as failed.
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

    // Completes with the picture's bytes, or fails with PictureError. Settled at once for a URL kept.
    QFuture<QByteArray> load(const QString& url);
    // The bytes at once when this URL is kept; counts as a use.
    std::optional<QByteArray> cached(const QString& url);
    bool hasFailed(const QString& url) const;
    // The bytes of this URL are no picture: they are dropped and the URL counts as failed.
    void reject(const QString& url, const PictureError& reason);

    void setLimits(qint64 maxBytes, std::chrono::milliseconds timeout, qint64 cacheBytes = kDefaultCacheBytes);
    // The wait before a failed URL is due again: first, doubling with each failure in a row, up to longest.
    void setRetryPeriods(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // The bytes kept at the moment.
    qint64 keptBytes() const { return _keptBytes; }
    // Forgets every picture and failure (tests).
    void clear();

signals:
    // A URL that had failed may be fetched again: whoever shows it as failed asks for it again.
    void retryDue(const QString& url);

private:
    // One URL: waiting for its transfer, kept (the bytes) or failed (the reason).
    struct Entry
    {
        bool settled = false;
        QByteArray bytes;
        QString failure;             // empty: none
        bool due = false;            // failed, and may be fetched again
        bool transferFailed = false; // failed on the way, not as a picture: the network's return helps
        int failuresInRow = 0;
        quint64 retryStep = 0;         // the wait under way before it is due again (0: none)
        bool retryBroughtForward = false; // the network's return made it due before that wait ended
        quint64 lastUse = 0;
        QList<std::shared_ptr<QPromise<QByteArray>>> waiting;
    };

    explicit ImageStore(QObject* parent);
    void fetch(const QString& url);
    void settle(const QString& url, const QByteArray& bytes, const QString& failure);
    void evictBeyondBudget(const QString& keep);
    // A failure of this URL: due again after the back-off, unless it failed again after the network's
    // return brought its wait's end forward (then the next wait starts when that one ends).
    void scheduleRetry(const QString& url, Entry& entry);
    void startRetryStep(const QString& url, Entry& entry);
    void retryStepEnded(const QString& url, quint64 step);
    void networkCameBack();

    QHash<QString, Entry> _entries;
    qint64 _maxBytes = kDefaultMaxBytes;
    std::chrono::milliseconds _timeout = kDefaultTimeout;
    qint64 _cacheBytes = kDefaultCacheBytes;
    qint64 _keptBytes = 0;
    quint64 _uses = 0;
    quint64 _retrySteps = 0;
    std::chrono::milliseconds _retryFirst;
    std::chrono::milliseconds _retryLongest;
};

} // namespace quorix
