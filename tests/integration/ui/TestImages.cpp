// Pictures by URL against the fake service's /static pictures and a loopback server: one transfer per
// URL whatever the rebuilds, failures remembered, the limits on what is fetched and on what is kept.
#include "../state/DashboardFixture.h"
#include "ui/style/Paint.h"

#include "service/NetworkWatch.h"
#include "state/DashboardPageState.h"
#include "state/ImageStore.h"
#include "support/LongestBlock.h"
#include "support/LoopbackServer.h"
#include "ui/DashboardPage.h"
#include "ui/ImageSlot.h"
#include "ui/PictureDecoder.h"
#include "ui/widgets/Avatar.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/ScrollColumn.h"
#include "ui/widgets/UserChip.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;

namespace {

// Settled with bytes (true) or a failure (false).
bool loaded(const QFuture<QByteArray>& future)
{
    try {
        return !future.result().isEmpty();
    } catch (const PictureError&) {
        return false;
    }
}

// Why a settled load failed: the PictureError's message, or nothing for bytes.
std::optional<QString> failureOf(const QFuture<QByteArray>& future)
{
    try {
        future.result();
        return std::nullopt;
    } catch (const PictureError& error) {
        return error.message();
    }
}

QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    const auto put32 = [&chunk](quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((value >> shift) & 0xff));
    };
    put32(quint32(data.size()));
    chunk += type + data;
    put32(crc32(type + data));
    return chunk;
}

// A well-formed PNG (8-bit RGB, every checksum right) whose header declares `declared` and whose data
// holds `rows` black rows of that width: all of them for a real picture, a few for a picture bomb's
// header without the bomb.
QByteArray pngDeclaring(QSize declared, int rows)
{
    QByteArray header;
    for (const int side : {declared.width(), declared.height()}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((side >> shift) & 0xff));
    }
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // depth 8, RGB, deflate, no filter, no interlace
    const QByteArray raw(qsizetype(rows) * (1 + 3 * qsizetype(declared.width())), '\0');
    const QByteArray data = qCompress(raw, 9).mid(4); // qCompress puts the length before the zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
           pngChunk("IEND", {});
}

} // namespace

class TestImages final : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardEnv> env;

    QString url(const QString& name) const { return env->sim.origin() + QStringLiteral("/static/") + name; }
    qsizetype fetches(const QString& name) { return env->sim.requests(QStringLiteral("/static/") + name).size(); }

private slots:
    void initTestCase()
    {
        env = std::make_unique<DashboardEnv>();
        QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
    }
    void init()
    {
        QVERIFY(env->reset());
        ImageStore::instance().clear();
        PictureDecoder::instance().clear();
        ImageStore::instance().setLimits(ImageStore::kDefaultMaxBytes, ImageStore::kDefaultTimeout);
        ImageStore::instance().setRetryPeriods(Timings{}.pictureRetryFirst, Timings{}.pictureRetryLongest);
        QVERIFY(env->sim.clearRequests());
    }
    void cleanup() { env->sim.clearFaults(); }
    void cleanupTestCase() { env.reset(); }

    void rebuildsNeverFetchAgain();
    void widgetsKeepOnlyWhatTheyPaint();
    void concurrentRequestsShareOneTransfer();
    void failuresAreRememberedToo();
    void failedPicturesAreTriedAgain_data();
    void failedPicturesAreTriedAgain();
    void onlyWebUrlsAreFetched_data();
    void onlyWebUrlsAreFetched();
    void limits_data();
    void limits();
    void hugePicturesAreScaledDown();
    void eachFormatIsReadByItsOwnBytes_data();
    void eachFormatIsReadByItsOwnBytes();
    void picturesDeclaringTooManyPixelsAreRefusedUnread_data();
    void picturesDeclaringTooManyPixelsAreRefusedUnread();
    void picturesAreDecodedOffTheScreensThread();
    void keptPicturesAreBounded();
    void bannersAreDecodedNearTheShownPageOnly();
};

void TestImages::rebuildsNeverFetchAgain()
{
    for (int round = 0; round < 3; ++round) {
        DashboardPage page(env->newState(fastTimings(), systemClock(), readyProbe()).release());
        page.resize(420, 900);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(page.findChild<BannerCarousel*>(), 10000);
        auto* carousel = page.findChild<BannerCarousel*>();
        QTRY_COMPARE_WITH_TIMEOUT(carousel->imageStatus(2), ImageSlot::Status::Ready, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(page.findChild<UserChip*>(), 10000);
        for (int i = 0; i < 50; ++i)
            page.render();
    }
    for (const char* name : {"banner-1.png", "banner-2.png", "banner-3.png", "avatar.png"})
        QCOMPARE(fetches(QString::fromLatin1(name)), 1);
}

void TestImages::widgetsKeepOnlyWhatTheyPaint()
{
    // Short enough that the screen's middle scrolls, as on a laptop.
    DashboardPage page(env->newState(fastTimings(), systemClock(), readyProbe()).release());
    page.resize(420, 560);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(page.findChild<BannerCarousel*>(), 10000);
    auto* carousel = page.findChild<BannerCarousel*>();
    QTRY_COMPARE_WITH_TIMEOUT(carousel->imageStatus(0), ImageSlot::Status::Ready, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(page.findChild<UserChip*>(), 10000);
    auto* avatar = page.findChild<UserChip*>()->findChild<Avatar*>();
    QVERIFY(avatar);
    QTRY_COMPARE_WITH_TIMEOUT(avatar->slot().status(), ImageSlot::Status::Ready, 10000);
    QCOMPARE(avatar->slot().image().deviceIndependentSize(), QSizeF(avatar->size()));

    // The banner (720 x 300 as served) is kept as the carousel paints it: at its size, on the window's
    // panel where the rounded corners leave it showing.
    QImage panel(page.size(), QImage::Format_RGB32);
    {
        QPainter painter(&panel);
        paintWindowPanel(painter, page.rect());
    }
    const auto cornerShowsThePanel = [&] {
        carousel->repaint();
        const QImage tile = carousel->tile(0);
        const QPoint corner = carousel->mapTo(&page, QPoint(0, 0));
        return QColor(tile.pixel(0, 0)) == QColor(panel.pixel(corner));
    };
    QTRY_VERIFY(cornerShowsThePanel());
    QImage tile = carousel->tile(0);
    QCOMPARE(tile.deviceIndependentSize(), QSizeF(carousel->size()));
    const QPoint middle(tile.width() / 2, tile.height() / 2);
    QVERIFY(QColor(tile.pixel(middle)) != QColor(panel.pixel(carousel->mapTo(&page, middle))));

    // Scrolled, the corners sit on another part of the panel, and show that part.
    auto* column = page.findChild<ScrollColumn*>();
    QVERIFY(column);
    QVERIFY2(column->verticalScrollBar()->maximum() > 0, "the screen's middle does not scroll");
    const QPoint before = carousel->mapTo(&page, QPoint(0, 0));
    // As far as it goes while the carousel's top stays in view.
    const int top = carousel->mapTo(column->viewport(), QPoint(0, 0)).y();
    column->verticalScrollBar()->setValue(qMin(column->verticalScrollBar()->maximum(), top));
    const QPoint after = carousel->mapTo(&page, QPoint(0, 0));
    QVERIFY(QColor(panel.pixel(before)) != QColor(panel.pixel(after)));
    // Once the carousel stays put: not on every frame of the scroll, which would decode the pictures
    // again each time.
    QVERIFY(!cornerShowsThePanel());
    QTRY_VERIFY(cornerShowsThePanel());

    // A new size is painted again from the bytes the store keeps: decoded again (the decoded picture
    // went once its tile was made), without another transfer.
    const int decodes = PictureDecoder::instance().decodesStarted();
    carousel->resize(carousel->width() - 60, carousel->height());
    QTRY_COMPARE(carousel->tile(0).deviceIndependentSize(), QSizeF(carousel->size()));
    QVERIFY(PictureDecoder::instance().decodesStarted() > decodes);
    QCOMPARE(fetches(QStringLiteral("banner-1.png")), 1);
}

void TestImages::concurrentRequestsShareOneTransfer()
{
    QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::delay(200)));
    QList<QFuture<QByteArray>> futures;
    for (int i = 0; i < 5; ++i)
        futures << ImageStore::instance().load(url(QStringLiteral("banner-2.png")));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(futures.cbegin(), futures.cend(), [](const auto& f) { return f.isFinished(); }), 10000);
    for (const auto& future : futures)
        QVERIFY(loaded(future));
    QCOMPARE(fetches(QStringLiteral("banner-2.png")), 1);
    QVERIFY(ImageStore::instance().cached(url(QStringLiteral("banner-2.png"))).has_value());
}

void TestImages::failuresAreRememberedToo()
{
    const QString missing = url(QStringLiteral("no-such.png"));
    QFuture<QByteArray> first = ImageStore::instance().load(missing);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 10000);
    QCOMPARE(failureOf(first), std::optional<QString>("HTTP status 404"));
    QVERIFY(ImageStore::instance().hasFailed(missing));
    QFuture<QByteArray> again = ImageStore::instance().load(missing);
    QVERIFY(again.isFinished());
    QCOMPARE(failureOf(again), failureOf(first));
    QCOMPARE(fetches(QStringLiteral("no-such.png")), 1);
}

// A picture that could not be had is not failed for ever: the slot showing it asks again once its
// failure has had its time, or, for a transfer that failed, as soon as the network is back.
void TestImages::failedPicturesAreTriedAgain_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("networkReturns"); // else the retry period brings it back
    QTest::newRow("server error, after a while") << "500" << false;
    QTest::newRow("dropped, the network back") << "drop" << true;
    QTest::newRow("not a picture, after a while") << "garbage" << false;
}

void TestImages::failedPicturesAreTriedAgain()
{
    QFETCH(QString, fault);
    QFETCH(bool, networkReturns);
    SimFault once = fault == u"500"    ? SimFault::status(500)
                    : fault == u"drop" ? SimFault::drop()
                                       : SimFault::raw(200, "no picture at all", "image/png");
    QVERIFY(env->sim.setFault(QStringLiteral("image"), once.times(1)));
    const std::chrono::milliseconds period = networkReturns ? std::chrono::hours(1) : std::chrono::milliseconds(30);
    ImageStore::instance().setRetryPeriods(period, period * 4);
    const QString address = url(QStringLiteral("avatar.png"));

    ImageSlot slot;
    QList<ImageSlot::Status> shown;
    connect(&slot, &ImageSlot::changed, this, [&] { shown << slot.status(); });
    slot.setUrl(address);
    if (networkReturns) {
        QTRY_COMPARE_WITH_TIMEOUT(slot.status(), ImageSlot::Status::Failed, 10000);
        QVERIFY(ImageStore::instance().hasFailed(address));
        NetworkWatch::instance().announceOnlineForTesting();
    }
    QTRY_COMPARE_WITH_TIMEOUT(slot.status(), ImageSlot::Status::Ready, 10000);
    QVERIFY(shown.contains(ImageSlot::Status::Failed));
    QCOMPARE(shown.last(), ImageSlot::Status::Ready);
    QCOMPARE(fetches(QStringLiteral("avatar.png")), 2);
    QVERIFY(ImageStore::instance().cached(address).has_value());

    // The network's return helps a failed transfer only: a picture that did not decode waits its turn.
    if (fault == u"garbage") {
        QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::raw(200, "still none", "image/png").times(1)));
        ImageStore::instance().setRetryPeriods(std::chrono::hours(1), std::chrono::hours(1));
        const QString other = url(QStringLiteral("banner-1.png"));
        ImageSlot rejected;
        rejected.setUrl(other);
        QTRY_COMPARE_WITH_TIMEOUT(rejected.status(), ImageSlot::Status::Failed, 10000);
        NetworkWatch::instance().announceOnlineForTesting();
        QVERIFY(ImageStore::instance().hasFailed(other));
        QCOMPARE(rejected.status(), ImageSlot::Status::Failed);
    }
}

void TestImages::onlyWebUrlsAreFetched_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("file") << "file:///etc/hosts";
    QTest::newRow("resource") << "qrc:/logo.png";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x.png";
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
    QTest::newRow("relative") << "/static/banner-1.png";
}

void TestImages::onlyWebUrlsAreFetched()
{
    QFETCH(QString, address);
    QFuture<QByteArray> future = ImageStore::instance().load(address);
    QVERIFY(future.isFinished()); // at once, without a transfer
    QCOMPARE(failureOf(future), std::optional<QString>("not an http(s) URL: " + address));
    QCOMPARE(env->sim.requests(QStringLiteral("/static/")).size(), 0);
}

void TestImages::limits_data()
{
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("fault");
    QTest::newRow("larger than allowed") << qint64(100) << 15000 << "";
    QTest::newRow("stalled transfer") << ImageStore::kDefaultMaxBytes << 300 << "stall";
    QTest::newRow("not a picture") << ImageStore::kDefaultMaxBytes << 15000 << "text";
    QTest::newRow("server error") << ImageStore::kDefaultMaxBytes << 15000 << "500";
}

void TestImages::limits()
{
    QFETCH(qint64, maxBytes);
    QFETCH(int, timeoutMs);
    QFETCH(QString, fault);
    ImageStore::instance().setLimits(maxBytes, std::chrono::milliseconds(timeoutMs));
    if (fault == u"stall")
        QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::stall()));
    else if (fault == u"text")
        QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::raw(200, "hello, not a png", "image/png")));
    else if (fault == u"500")
        QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::status(500)));
    // A widget's slot meets the failure, whichever layer finds it (a picture that does not decode is
    // only found out by decoding), and so does any other slot that asks for the same URL later.
    const QString address = url(QStringLiteral("banner-3.png"));
    ImageSlot slot;
    slot.setUrl(address);
    QTRY_COMPARE_WITH_TIMEOUT(slot.status(), ImageSlot::Status::Failed, 10000);
    QVERIFY(ImageStore::instance().hasFailed(address));
    ImageSlot later;
    later.setUrl(address);
    QCOMPARE(later.status(), ImageSlot::Status::Failed);
    QCOMPARE(fetches(QStringLiteral("banner-3.png")), 1);
}

void TestImages::hugePicturesAreScaledDown()
{
    QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::raw(200, pngOf({6000, 30}), "image/png")));
    ImageSlot slot;
    slot.setUrl(url(QStringLiteral("banner-1.png")));
    QTRY_COMPARE_WITH_TIMEOUT(slot.status(), ImageSlot::Status::Ready, 10000);
    QCOMPARE(slot.image().width(), limits::kImageSide);
}

// The decoder names the format from the picture's first bytes (so Qt loads that format's reader only):
// every format a service sends still decodes, whatever the URL says, and bytes of no format fail.
void TestImages::eachFormatIsReadByItsOwnBytes_data()
{
    const auto saved = [](const char* format) {
        QImage image(QSize(40, 20), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::newRow("PNG") << saved("PNG") << QSize(40, 20);
    QTest::newRow("JPEG") << saved("JPEG") << QSize(40, 20);
    QTest::newRow("BMP") << saved("BMP") << QSize(40, 20);
    // One white pixel; Qt reads GIF but does not write it.
    QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00"
                                       "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                                       43)
                         << QSize(1, 1);
    QTest::newRow("PNG signature, no picture") << QByteArray("\x89PNG\r\n\x1a\nnothing more", 20) << QSize(0, 0);
    QTest::newRow("text") << QByteArray("<html>not found</html>") << QSize(0, 0);
}

void TestImages::eachFormatIsReadByItsOwnBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QVERIFY(!bytes.isEmpty());
    QString error;
    const QImage picture = PictureDecoder::decode(bytes, QSize(), &error);
    QCOMPARE(picture.size(), size);
    QCOMPARE(error.isEmpty(), !size.isEmpty());
}

void TestImages::picturesDeclaringTooManyPixelsAreRefusedUnread_data()
{
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("shown");
    // A few kilobytes that would take gigabytes and seconds to decode; only the header is read.
    QTest::newRow("30000 x 30000, three rows sent") << QSize(30000, 30000) << 3 << false;
    QTest::newRow("one row past the bound") << QSize(4096, 4097) << 4097 << false;
    QTest::newRow("a strip past the bound") << QSize(1'000'000, 17) << 1 << false;
    QTest::newRow("at the bound") << QSize(4096, 4096) << 4096 << true;
}

void TestImages::picturesDeclaringTooManyPixelsAreRefusedUnread()
{
    QFETCH(QSize, declared);
    QFETCH(int, rows);
    QFETCH(bool, shown);
    const QByteArray png = pngDeclaring(declared, rows);
    QVERIFY(png.size() < limits::kImageBytes);

    QString error;
    const QImage picture = PictureDecoder::decode(png, QSize(380, 158), &error);
    QCOMPARE(!picture.isNull(), shown);
    if (shown) {
        // The middle of it with the box's shape, at the box's pixels: not the 64 MB it declares.
        QCOMPARE(picture.size(), QSize(380, 158));
    } else {
        QVERIFY2(error.contains(QStringLiteral("declares %1 x %2 pixels").arg(declared.width()).arg(declared.height())),
                 qPrintable(error));
    }

    // Through a widget's slot, the refusal is the URL's failure, as for bytes that are no picture.
    LoopbackServer server;
    server.setHandler([&](const RecordedRequest&) { return CannedAnswer::http(200, png, "image/png"); });
    ImageSlot slot;
    slot.setSizer([] { return QSize(64, 64); });
    slot.setUrl(server.url(QStringLiteral("/picture.png")));
    QTRY_VERIFY_WITH_TIMEOUT(slot.status() == ImageSlot::Status::Ready || slot.status() == ImageSlot::Status::Failed,
                             20000);
    QCOMPARE(slot.status() == ImageSlot::Status::Ready, shown);
    QCOMPARE(ImageStore::instance().hasFailed(slot.url()), !shown);
    if (shown)
        QCOMPARE(slot.image().size(), QSize(64, 64));
}

// Six banners, three of them bombs and three of the most pixels allowed, paged through on screen: the
// screen's thread never waits for a decode. The goal is under 50 ms; the bound leaves room for a loaded
// machine, while one decode of these on the screen's thread takes several hundred.
void TestImages::picturesAreDecodedOffTheScreensThread()
{
    const QByteArray bomb = pngDeclaring({30000, 30000}, 3);
    const QByteArray large = pngDeclaring({4096, 4096}, 4096);
    LoopbackServer server;
    server.setHandler([&](const RecordedRequest& request) {
        return CannedAnswer::http(200, request.target.startsWith("/bomb") ? bomb : large, "image/png");
    });
    QList<BannerCarousel::Page> pages;
    for (int i = 0; i < 3; ++i) {
        pages.append({server.url(QStringLiteral("/bomb%1.png").arg(i)), QString()});
        pages.append({server.url(QStringLiteral("/large%1.png").arg(i)), QString()});
    }
    BannerCarousel carousel;
    carousel.resize(380, 158);
    carousel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&carousel));

    LongestBlock block;
    carousel.setPages(pages);
    for (int page = 0; page < carousel.count(); ++page) {
        carousel.animateToPage(page, 300, QEasingCurve::InOutCubic);
        QTRY_COMPARE_WITH_TIMEOUT(carousel.currentPage(), page, 10000);
        const ImageSlot::Status settled = page % 2 == 0 ? ImageSlot::Status::Failed : ImageSlot::Status::Ready;
        QTRY_COMPARE_WITH_TIMEOUT(carousel.imageStatus(page), settled, 20000);
    }
    qInfo("longest time the screen's thread was away from its event loop: %lld ms", block.ms());
    QVERIFY2(block.ms() < 150, qPrintable(QStringLiteral("%1 ms").arg(block.ms())));
}

// What is kept is bounded: the least recently used picture goes first and is fetched again when it is
// asked for again; the others stay fetched once.
void TestImages::keptPicturesAreBounded()
{
    const QByteArray picture = pngOf({300, 120});
    LoopbackServer server;
    server.setHandler([&](const RecordedRequest&) { return CannedAnswer::http(200, picture, "image/png"); });
    const auto at = [&](const char* name) { return server.url(QStringLiteral("/") + QLatin1String(name)); };
    const auto fetched = [&](const char* name) {
        return std::count_if(server.requests().cbegin(), server.requests().cend(),
                             [&](const RecordedRequest& r) { return r.target == QByteArray("/") + name; });
    };
    const auto waitLoaded = [&](const char* name) {
        QFuture<QByteArray> future = ImageStore::instance().load(at(name));
        return QTest::qWaitFor([&] { return future.isFinished(); }, 10000) && loaded(future);
    };
    ImageStore& store = ImageStore::instance();
    store.setLimits(ImageStore::kDefaultMaxBytes, ImageStore::kDefaultTimeout, picture.size() * 5 / 2);

    QVERIFY(waitLoaded("a") && waitLoaded("b"));
    QVERIFY(store.cached(at("a"))); // a is now the more recently used
    QVERIFY(waitLoaded("c"));
    QCOMPARE(store.keptBytes(), 2 * picture.size());
    QVERIFY(store.cached(at("c")) && store.cached(at("a"))); // now c is the least recently used
    QVERIFY(!store.cached(at("b")));

    QVERIFY(waitLoaded("b")); // fetched again; c goes
    QVERIFY(waitLoaded("a"));
    QVERIFY(!store.cached(at("c")));
    QCOMPARE(fetched("a"), 1);
    QCOMPARE(fetched("b"), 2);
    QCOMPARE(fetched("c"), 1);
    QVERIFY(store.keptBytes() <= picture.size() * 5 / 2);
}

// Sixty banners cost three pictures: the page shown and its neighbours (the way round included); the
// others are not even fetched until the view comes near them, and let theirs go once it moves on.
void TestImages::bannersAreDecodedNearTheShownPageOnly()
{
    const QByteArray picture = pngOf({720, 300});
    LoopbackServer server;
    server.setHandler([&](const RecordedRequest&) { return CannedAnswer::http(200, picture, "image/png"); });
    QList<BannerCarousel::Page> pages;
    for (int i = 0; i < 60; ++i)
        pages.append({server.url(QStringLiteral("/b%1.png").arg(i)), QString()});
    BannerCarousel carousel;
    carousel.resize(380, 158);
    carousel.setPages(pages);
    const auto decoded = [&] {
        QList<int> held;
        for (int i = 0; i < carousel.count(); ++i) {
            if (carousel.imageStatus(i) != ImageSlot::Status::Empty)
                held << i;
        }
        return held;
    };
    QCOMPARE(decoded(), (QList<int>{0, 1, 59}));
    for (const int page : {0, 1, 59})
        QTRY_COMPARE_WITH_TIMEOUT(carousel.imageStatus(page), ImageSlot::Status::Ready, 10000);
    QCOMPARE(server.requests().size(), 3);

    carousel.animateToPage(30, 1, QEasingCurve::Linear); // hidden: it moves at once
    QCOMPARE(carousel.currentPage(), 30);
    QCOMPARE(decoded(), (QList<int>{29, 30, 31}));
    for (const int page : {29, 30, 31})
        QTRY_COMPARE_WITH_TIMEOUT(carousel.imageStatus(page), ImageSlot::Status::Ready, 10000);
    QCOMPARE(server.requests().size(), 6);

    // Back to the start and round again: the store still has those bytes, so nothing is fetched again;
    // nothing decoded was kept for the pages out of reach, so each page that comes near is decoded again.
    const int decodes = PictureDecoder::instance().decodesStarted();
    QCOMPARE(decodes, 6);
    for (const int page : {0, 30, 0}) {
        carousel.animateToPage(page, 1, QEasingCurve::Linear);
        for (const int near : {page - 1, page, page + 1})
            QTRY_COMPARE_WITH_TIMEOUT(carousel.imageStatus((near + 60) % 60), ImageSlot::Status::Ready, 10000);
    }
    QCOMPARE(decoded(), (QList<int>{0, 1, 59}));
    QCOMPARE(server.requests().size(), 6);
    QCOMPARE(PictureDecoder::instance().decodesStarted(), decodes + 9);
}

QTEST_MAIN(TestImages)
#include "TestImages.moc"
