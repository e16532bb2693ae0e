// The image loader against the fake service's /static pictures: one transfer per URL whatever the
// rebuilds, failures remembered, and the limits on what it fetches.
#include "../state/DashboardFixture.h"

#include "state/DashboardPageState.h"
#include "ui/DashboardPage.h"
#include "ui/ImageLoader.h"
#include "ui/widgets/Avatar.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/UserChip.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;

namespace {

// Settled with an image (true) or a failure (false).
bool loaded(const QFuture<QImage>& future)
{
    // result() waits for a future that has not finished and rethrows the failure stored in it.
    // Callers check isFinished() first, so this returns at once and does not hold up the test's
    // event loop. Any exception other than ImageLoadError passes through and fails the test.
    try {
        return !future.result().isNull();
    } catch (const ImageLoadError&) {
        return false;
    }
}

// Encodes a picture of one flat colour in memory, which PNG packs into few bytes even when a side
// is thousands of pixels long. The buffer writes through a pointer to bytes, so bytes is declared
// first and outlives it.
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

} // namespace

class TestImageLoader final : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardEnv> env;

    QString url(const QString& name) const { return env->sim.origin() + QStringLiteral("/static/") + name; }
    // Counts since the last clearRequests(), which init() calls before each test and each data
    // row.
    qsizetype fetches(const QString& name) { return env->sim.requests(QStringLiteral("/static/") + name).size(); }

private slots:
    void initTestCase()
    {
        env = std::make_unique<DashboardEnv>();
        QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
    }
    void init()
    {
        // The loader is one instance for the whole process, so pictures and failures from an
        // earlier test would otherwise answer this one's loads and spoil its fetch counts.
        QVERIFY(env->reset());
        ImageLoader::instance().clear();
        // limits() leaves its own values behind, such as 100 bytes or 300 ms, so the defaults are
        // put back here.
        ImageLoader::instance().setLimits(ImageLoader::kDefaultMaxBytes, ImageLoader::kDefaultTimeout);
        QVERIFY(env->sim.clearRequests());
    }
    // Runs even when a check has ended the test early, so a fault never reaches the next test.
    void cleanup() { env->sim.clearFaults(); }
    void cleanupTestCase() { env.reset(); }

    void rebuildsNeverFetchAgain();
    void widgetsKeepOnlyWhatTheyPaint();
    void concurrentRequestsShareOneTransfer();
    void failuresAreRememberedToo();
    void onlyWebUrlsAreFetched_data();
    void onlyWebUrlsAreFetched();
    void limits_data();
    void limits();
    void hugePicturesAreScaledDown();
};

void TestImageLoader::rebuildsNeverFetchAgain()
{
    // Each round builds a new page on a new state and destroys both the page and its widgets at
    // the end. The loader is not cleared in between, so rounds two and three must get their
    // pictures from it.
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
    // Exactly one: zero would mean the picture was never asked for, more that a rebuild or a
    // render fetched it again.
    for (const char* name : {"banner-1.png", "banner-2.png", "banner-3.png", "avatar.png"})
        QCOMPARE(fetches(QString::fromLatin1(name)), 1);
}

void TestImageLoader::widgetsKeepOnlyWhatTheyPaint()
{
    DashboardPage page(env->newState(fastTimings(), systemClock(), readyProbe()).release());
    page.resize(420, 900);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(page.findChild<BannerCarousel*>(), 10000);
    auto* carousel = page.findChild<BannerCarousel*>();
    QTRY_COMPARE_WITH_TIMEOUT(carousel->imageStatus(0), ImageSlot::Status::Ready, 10000);

    // The banner (720 x 300 as served) is kept as the carousel paints it: at its size, on the window's
    // panel where the rounded corners leave it showing.
    QImage tile = carousel->tile(0);
    QCOMPARE(tile.deviceIndependentSize(), QSizeF(carousel->size()));
    // A copy of the page's bare background to compare with. The inner block ends the painter
    // before any pixel is read.
    QImage panel(page.size(), QImage::Format_RGB32);
    {
        QPainter painter(&panel);
        paintWindowPanel(painter, page.rect());
    }
    // The panel image covers the whole page, so the carousel's corner is looked up in page
    // coordinates.
    const QPoint corner = carousel->mapTo(&page, QPoint(0, 0));
    QCOMPARE(QColor(tile.pixel(0, 0)), QColor(panel.pixel(corner)));
    // The middle must differ from the panel, or a tile showing nothing but background would pass
    // the corner check.
    const QPoint middle(tile.width() / 2, tile.height() / 2);
    QVERIFY(QColor(tile.pixel(middle)) != QColor(panel.pixel(corner + middle)));

    // A new size is painted again from memory, without another transfer.
    carousel->resize(carousel->width() - 60, carousel->height());
    // Read straight after the resize, with no waiting, so the tile has to be right at once.
    tile = carousel->tile(0);
    QCOMPARE(tile.deviceIndependentSize(), QSizeF(carousel->size()));
    QCOMPARE(fetches(QStringLiteral("banner-1.png")), 1);

    QTRY_VERIFY_WITH_TIMEOUT(page.findChild<UserChip*>(), 10000);
    auto* avatar = page.findChild<UserChip*>()->findChild<Avatar*>();
    QVERIFY(avatar);
    QTRY_COMPARE_WITH_TIMEOUT(avatar->slot().status(), ImageSlot::Status::Ready, 10000);
    QCOMPARE(avatar->slot().image().deviceIndependentSize(), QSizeF(avatar->size()));
}

void TestImageLoader::concurrentRequestsShareOneTransfer()
{
    // The 200 ms delay keeps the first transfer under way while the loop below asks four more
    // times, so those requests meet a pending load, not a finished one.
    QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::delay(200)));
    QList<QFuture<QImage>> futures;
    for (int i = 0; i < 5; ++i)
        futures << ImageLoader::instance().load(url(QStringLiteral("banner-2.png")));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(futures.cbegin(), futures.cend(), [](const auto& f) { return f.isFinished(); }), 10000);
    for (const auto& future : futures)
        QVERIFY(loaded(future));
    QCOMPARE(fetches(QStringLiteral("banner-2.png")), 1);
    QVERIFY(ImageLoader::instance().cached(url(QStringLiteral("banner-2.png"))).has_value());
}

void TestImageLoader::failuresAreRememberedToo()
{
    const QString missing = url(QStringLiteral("no-such.png"));
    QFuture<QImage> first = ImageLoader::instance().load(missing);
    QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 10000);
    QVERIFY(!loaded(first));
    QVERIFY(ImageLoader::instance().hasFailed(missing));
    QFuture<QImage> again = ImageLoader::instance().load(missing);
    // No event loop has run since load(), so the answer can only come from the remembered failure.
    QVERIFY(again.isFinished());
    QVERIFY(!loaded(again));
    QCOMPARE(fetches(QStringLiteral("no-such.png")), 1);
}

void TestImageLoader::onlyWebUrlsAreFetched_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("file") << "file:///etc/hosts";
    QTest::newRow("resource") << "qrc:/logo.png";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x.png";
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
    // This path names a picture the service does have; it is refused for lacking a scheme and
    // host.
    QTest::newRow("relative") << "/static/banner-1.png";
}

void TestImageLoader::onlyWebUrlsAreFetched()
{
    QFETCH(QString, address);
    QFuture<QImage> future = ImageLoader::instance().load(address);
    QVERIFY(future.isFinished()); // at once, without a transfer
    QVERIFY(!loaded(future));
    QCOMPARE(env->sim.requests(QStringLiteral("/static/")).size(), 0);
}

void TestImageLoader::limits_data()
{
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("fault");
    // No fault here: the real banner is served and is over 100 bytes. The 15000 ms timeout is
    // longer than the 10000 ms that limits() waits, so a row using it cannot pass by timing out.
    QTest::newRow("larger than allowed") << qint64(100) << 15000 << "";
    QTest::newRow("stalled transfer") << ImageLoader::kDefaultMaxBytes << 300 << "stall";
    // Sent with status 200 and an image type, so only the bytes themselves give it away.
    QTest::newRow("not a picture") << ImageLoader::kDefaultMaxBytes << 15000 << "text";
    QTest::newRow("server error") << ImageLoader::kDefaultMaxBytes << 15000 << "500";
}

void TestImageLoader::limits()
{
    QFETCH(qint64, maxBytes);
    QFETCH(int, timeoutMs);
    QFETCH(QString, fault);
    ImageLoader::instance().setLimits(maxBytes, std::chrono::milliseconds(timeoutMs));
    // An empty fault matches no branch and leaves the service answering normally. The fault and
    // the limits must both be in place before load() starts the transfer.
    if (fault == u"stall")
        QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::stall()));
    else if (fault == u"text")
        QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::raw(200, "hello, not a png", "image/png")));
    else if (fault == u"500")
        QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::status(500)));
    QFuture<QImage> future = ImageLoader::instance().load(url(QStringLiteral("banner-3.png")));
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 10000);
    QVERIFY(!loaded(future));
}

void TestImageLoader::hugePicturesAreScaledDown()
{
    // The fault's body replaces the banner whose URL is loaded below. That URL must not be in the
    // loader's memory already, which init() sees to.
    QVERIFY(env->sim.setFault(QStringLiteral("image"), SimFault::raw(200, pngOf({6000, 30}), "image/png")));
    QFuture<QImage> future = ImageLoader::instance().load(url(QStringLiteral("banner-1.png")));
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 10000);
    QVERIFY(loaded(future));
    // The 6000 pixel width comes down to exactly the longest side allowed; the picture is shrunk,
    // not refused.
    QCOMPARE(future.result().width(), ImageLoader::kMaxSide);
}

QTEST_MAIN(TestImageLoader)
#include "TestImageLoader.moc"
