/*
 * Loads pictures by URL, shares one transfer among all who ask meanwhile, and keeps the bytes in
 * memory within a budget. load starts a transfer through fetch, and settle records the outcome and
 * finishes the waiting promises. A failed web address gets a growing wait; when that ends, or the
 * network returns, the entry is marked due and retryDue is emitted. Neither event fetches anything
 * itself: the next load of a due URL does.
 */
#include "state/ImageStore.h"

#include "common/Timings.h"
#include "common/WebAddress.h"
#include "service/ApiError.h"
#include "service/NetworkWatch.h"
#include "service/PictureFetch.h"
#include "state/Continuation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace quorix {
namespace {

// An empty failure text means success, here and in the entries, so a failure has to carry some
// text.
QFuture<QByteArray> settledFuture(const QByteArray& bytes, const QString& failure)
{
    if (failure.isEmpty())
        return QtFuture::makeReadyFuture(bytes);
    return QtFuture::makeExceptionalFuture<QByteArray>(std::make_exception_ptr(PictureError(failure)));
}

} // namespace

ImageStore::ImageStore(QObject* parent)
    : QObject(parent)
    , _retryFirst(Timings{}.pictureRetryFirst)
    , _retryLongest(Timings{}.pictureRetryLongest)
{
    connect(&NetworkWatch::instance(), &NetworkWatch::online, this, &ImageStore::networkCameBack);
}

ImageStore& ImageStore::instance()
{
    static QPointer<ImageStore> store;
    // The application owns the store, and the QPointer turns null when it is destroyed, so a later
    // application gets a new store instead of a dangling pointer.
    if (!store)
        store = new ImageStore(QCoreApplication::instance());
    return *store;
}

QFuture<QByteArray> ImageStore::load(const QString& url)
{
    if (!_entries.contains(url)) {
        _entries.insert(url, Entry{});
        if (webAddress(url))
            fetch(url);
        else
            settle(url, {}, QStringLiteral("not an http(s) URL: ") + url);
    } else if (Entry& failed = _entries[url]; failed.due) {
        // Its failure has had its time: one more transfer, shared as the first was.
        failed.settled = false;
        // With `settled` and `due` both off, further loads join this transfer, and settle accepts
        // its answer. The count of failures in a row is kept, so another failure waits longer.
        failed.due = false;
        failed.failure.clear();
        fetch(url);
    }
    Entry& entry = _entries[url];
    entry.lastUse = ++_uses;
    if (entry.settled)
        return settledFuture(entry.bytes, entry.failure);
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    entry.waiting.append(promise);
    return promise->future();
}

std::optional<QByteArray> ImageStore::cached(const QString& url)
{
    const auto found = _entries.find(url);
    if (found == _entries.end() || !found->settled || !found->failure.isEmpty())
        return std::nullopt;
    found->lastUse = ++_uses;
    return found->bytes;
}

bool ImageStore::hasFailed(const QString& url) const
{
    const auto found = _entries.constFind(url);
    return found != _entries.cend() && found->settled && !found->failure.isEmpty() && !found->due;
}

// For bytes that arrived but turned out unusable. Only a picture currently held can be rejected,
// so a second call changes nothing and starts no second wait. Clearing transferFailed keeps the
// network's return from bringing the retry forward.
void ImageStore::reject(const QString& url, const PictureError& reason)
{
    const auto found = _entries.find(url);
    if (found == _entries.end() || !found->settled || !found->failure.isEmpty())
        return;
    _keptBytes -= found->bytes.size();
    found->bytes.clear();
    found->failure = reason.message();
    found->transferFailed = false;
    scheduleRetry(url, *found);
}

void ImageStore::setLimits(qint64 maxBytes, std::chrono::milliseconds timeout, qint64 cacheBytes)
{
    // New limits apply from the next transfer and the next eviction; nothing is evicted here.
    _maxBytes = maxBytes;
    _timeout = timeout;
    _cacheBytes = cacheBytes;
}

void ImageStore::setRetryPeriods(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    _retryFirst = first;
    _retryLongest = longest;
}

void ImageStore::clear()
{
    // Promises still waiting are destroyed with their entries, which cancels their futures.
    // `_retrySteps` is not reset, so a timer from before cannot match an entry made afterwards.
    _entries.clear();
    _keptBytes = 0;
}

void ImageStore::fetch(const QString& url)
{
    // The transfer fails with the client's ApiError; here it becomes what it is, a picture not had.
    Continuation(fetchPicture(QUrl(url, QUrl::StrictMode), _timeout, _maxBytes), this)
        .onValue([url](ImageStore& self, const PictureAnswer& answer) {
            if (answer.status < 200 || answer.status > 299)
                self.settle(url, {}, QStringLiteral("HTTP status ") + QString::number(answer.status));
            else if (answer.body.isEmpty())
                self.settle(url, {}, QStringLiteral("an empty answer"));
            else
                self.settle(url, answer.body, {});
        })
        .onFailure([url](const ApiError& error, ImageStore* self) {
            if (self)
                self->settle(url, {}, error.message());
        })
        .run();
}

void ImageStore::settle(const QString& url, const QByteArray& bytes, const QString& failure)
{
    const auto found = _entries.find(url);
    if (found == _entries.end() || found->settled)
        return; // forgotten by clear() while the transfer ran
    found->settled = true;
    found->failure = failure;
    if (failure.isEmpty()) {
        found->bytes = bytes;
        _keptBytes += bytes.size();
        found->failuresInRow = 0;
        found->retryStep = 0;
    } else if (webAddress(url)) {
        found->transferFailed = true;
        scheduleRetry(url, *found);
    }
    // Taken out first: finishing a promise runs continuations that may load again.
    const QList<std::shared_ptr<QPromise<QByteArray>>> waiting = std::exchange(found->waiting, {});
    if (failure.isEmpty())
        evictBeyondBudget(url);
    // From here on `found` must not be used: eviction or a continuation may have changed the
    // table.
    for (const auto& promise : waiting) {
        if (failure.isEmpty())
            promise->addResult(bytes);
        else
            promise->setException(std::make_exception_ptr(PictureError(failure)));
        promise->finish();
    }
}

void ImageStore::scheduleRetry(const QString& url, Entry& entry)
{
    NetworkWatch::instance().watch();
    entry.due = false;
    if (entry.retryStep != 0 && entry.retryBroughtForward)
        return; // failed in the fetch the network's return brought forward: the wait's end starts the next
    startRetryStep(url, entry);
}

void ImageStore::startRetryStep(const QString& url, Entry& entry)
{
    // The first failure waits `_retryFirst`; the third applies nextBackOff twice, unless the wait
    // reaches `_retryLongest` sooner.
    std::chrono::milliseconds wait = _retryFirst;
    for (int i = 0; i < entry.failuresInRow && wait < _retryLongest; ++i)
        wait = nextBackOff(wait, _retryFirst, _retryLongest);
    ++entry.failuresInRow;
    // Timers are not cancelled, so each carries its step number and is ignored once the entry
    // holds another. Zero means that no wait is running.
    entry.retryStep = ++_retrySteps;
    entry.retryBroughtForward = false;
    QTimer::singleShot(wait, this, [this, url, step = entry.retryStep] { retryStepEnded(url, step); });
}

void ImageStore::retryStepEnded(const QString& url, quint64 step)
{
    const auto found = _entries.find(url);
    // Gone (cleared, evicted), or fetched since and had.
    if (found == _entries.end() || found->retryStep != step)
        return;
    found->retryStep = 0;
    if (found->failure.isEmpty())
        return;
    // Say a 30 s wait starts at 0 and the network returns at 10. If the early fetch fails at 12,
    // scheduleRetry starts nothing, and the next wait begins here at 30. A network that comes and
    // goes therefore cannot drive the back-off up faster.
    if (found->retryBroughtForward) {
        // Due early already; failed again since then: its next wait starts now. (Still due, or being
        // fetched: that fetch's failure starts it.)
        if (found->settled && !found->due)
            startRetryStep(url, *found);
        return;
    }
    if (found->due)
        return;
    found->due = true;
    emit retryDue(url);
}

void ImageStore::networkCameBack()
{
    QStringList due;
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        // Only failed transfers still waiting qualify, and each wait can be brought forward just
        // once.
        if (it->settled && !it->failure.isEmpty() && it->transferFailed && !it->due && it->retryStep != 0 &&
            !it->retryBroughtForward) {
            it->due = true;
            it->retryBroughtForward = true;
            due << it.key();
        }
    }
    // Told after the walk: a listener may load again, which changes the table.
    for (const QString& url : std::as_const(due))
        emit retryDue(url);
}

void ImageStore::evictBeyondBudget(const QString& keep)
{
    // With a budget of 100, pictures of 40 and 50 and a new one of 30 make 120; dropping the least
    // recently used, say the 40, leaves 80 and ends the loop. Failed entries hold no bytes and are
    // passed over, so their retry state survives.
    while (_keptBytes > _cacheBytes) {
        auto oldest = _entries.end();
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if (it.key() != keep && it->settled && it->failure.isEmpty() && !it->bytes.isEmpty() &&
                (oldest == _entries.end() || it->lastUse < oldest->lastUse))
                oldest = it;
        }
        if (oldest == _entries.end())
            return; // only the newest is left: it stays, whatever its size (each is bounded on its own)
        _keptBytes -= oldest->bytes.size();
        _entries.erase(oldest);
    }
}

} // namespace quorix
