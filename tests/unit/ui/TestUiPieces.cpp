// Pure pieces of the screens: reading the user record, level names, the card's placement, the
// web-link rule, and the painted text that must not relayout the page when it changes.
#include "UrlRecorder.h"

#include "ui/UserCardOverlay.h"
#include "ui/WebLinks.h"
#include "ui/widgets/TextView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

using namespace quorix;

// Checks small pieces of the UI mostly by table. Each slot ending in _data declares columns and
// rows, and Qt Test then runs the slot of the same name once per row, so column names and types
// must agree between the two. The first three pairs call plain functions without building a
// screen. The last slot needs a shown window, because it counts the layout requests that reach it.
class TestUiPieces final : public QObject
{
    Q_OBJECT

private slots:
    void levelName_data();
    void levelName();
    void cardLeft_data();
    void cardLeft();
    void webLinks_data();
    void webLinks();
    void elasticTextNeverAsksForLayout();
};

void TestUiPieces::levelName_data()
{
    QTest::addColumn<qint64>("level");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << qint64(1) << "Starter";
    QTest::newRow("2") << qint64(2) << "Bronze";
    QTest::newRow("3") << qint64(3) << "Silver";
    QTest::newRow("4") << qint64(4) << "Gold";
    QTest::newRow("5") << qint64(5) << "Platinum";
    // From here on the levels lie outside the five named ones, above and below, and the number
    // itself goes into the text.
    QTest::newRow("6") << qint64(6) << "Lv.6";
    QTest::newRow("0") << qint64(0) << "Lv.0";
    QTest::newRow("-1") << qint64(-1) << "Lv.-1";
}

void TestUiPieces::levelName()
{
    QFETCH(qint64, level);
    QTEST(UserCardOverlay::levelName(level), "name");
}

void TestUiPieces::cardLeft_data()
{
    QTest::addColumn<int>("anchorX");
    QTest::addColumn<int>("anchorWidth");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("left");
    // The rows expect a 280-wide card whose right edge meets the anchor's, kept 8 from both window
    // edges. Here 250 + 150 - 280 = 120, which fits as it is.
    QTest::newRow("right edges lined up") << 250 << 150 << 420 << 120;
    QTest::newRow("chip at the left edge") << 20 << 150 << 420 << 8;
    // Lining up would give 300 + 150 - 280 = 170, but the right margin allows at most 420 - 280 -
    // 8 = 132.
    QTest::newRow("chip past the right margin") << 300 << 150 << 420 << 132;
    QTest::newRow("window just wide enough") << 0 << 100 << 296 << 8;
    // The right limit is 250 - 280 - 8 = -38, below the left margin of 8. The left margin has to
    // win, so the two limits cannot be applied in just any order.
    QTest::newRow("window narrower than the card: pinned left") << 100 << 100 << 250 << 8;
}

void TestUiPieces::cardLeft()
{
    QFETCH(int, anchorX);
    QFETCH(int, anchorWidth);
    QFETCH(int, windowWidth);
    QTEST(UserCardOverlay::cardLeft(anchorX, anchorWidth, windowWidth), "left");
}

void TestUiPieces::webLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://www.quorix.example/promo/1" << true;
    QTest::newRow("http") << "http://promo.example/x?y=1" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://PROMO.EXAMPLE/" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("mailto") << "mailto:someone@example.com" << false;
    QTest::newRow("ftp") << "ftp://files.example/x" << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
    QTest::newRow("relative path") << "/promo/1" << false;
    // The scheme is accepted but there is no host, so checking the scheme alone would not be
    // enough.
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("not a URL") << "http://exa mple.com/" << false;
}

void TestUiPieces::webLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);
    // Must exist before openWebLink runs, as the links that were opened are read back from its
    // list.
    test::UrlRecorder recorder;
    QCOMPARE(openWebLink(link), opened);
    QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
    // The guard keeps constFirst off an empty list. Both sides are lower-cased because QUrl
    // normalises the case of some parts of an address.
    if (opened)
        QCOMPARE(recorder.opened.constFirst().toString().toLower(), QUrl(link).toString().toLower());
}

// The once-a-second total is an elastic text: a new figure repaints it and asks nothing of the layout,
// while a text whose width is its natural size does ask, so a longer label is not cut.
void TestUiPieces::elasticTextNeverAsksForLayout()
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* elastic = new TextView(QStringLiteral("R$0.00"), &window);
    elastic->setWidthMode(TextView::Width::Elastic);
    auto* natural = new TextView(QStringLiteral("IDLE"), &window);
    row->addWidget(elastic, 1);
    row->addWidget(natural);
    window.resize(300, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Delivers the requests left over from building and showing the window, so that counting
    // starts from a settled layout.
    QCoreApplication::sendPostedEvents();

    int layoutRequests = 0;
    struct Counter : QObject
    {
        int* count;
        explicit Counter(int* c)
            : count(c)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::LayoutRequest)
                ++*count;
            // Returning false passes the event on, so the layout still does its work while being
            // counted.
            return false;
        }
    } counter(&layoutRequests);
    // A layout posts its request to the widget it is installed on, which is why the window is
    // watched and not the text.
    window.installEventFilter(&counter);

    for (int i = 1; i <= 20; ++i)
        elastic->setText(QStringLiteral("R$%1.00").arg(i * 1111));
    // Layout requests are posted, not sent, so without this line the count would be 0 whatever the
    // text did.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(layoutRequests, 0);
    // The last pass of the loop sets 20 * 1111 = 22220.
    QCOMPARE(elastic->text(), QStringLiteral("R$22220.00"));

    natural->setText(QStringLiteral("A MUCH LONGER WORD"));
    QCoreApplication::sendPostedEvents();
    // Also shows that the counter works: a filter that never saw a request would fail here.
    QVERIFY(layoutRequests > 0);
    QVERIFY(natural->width() >= natural->sizeHint().width() - 1);
    QVERIFY(!natural->isElided());
}

QTEST_MAIN(TestUiPieces)
#include "TestUiPieces.moc"
