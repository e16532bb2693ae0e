// The user card on its own, over a real window: what it shows from the record, where it goes, how
// the pointer keeps it open or lets it close, and that a click outside only closes it.
#include "ui/UserCardOverlay.h"
#include "ui/widgets/Avatar.h"
#include "ui/widgets/InfoRow.h"
#include "ui/widgets/TextView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace quorix;
using namespace std::chrono_literals;

namespace {

// Opens the card over a small real window, moves or clicks the pointer, and reads the result from
// the card's own state and from a count of dismissals. Scene ties these together: its callback
// counts each dismissal and schedules the card's deletion, and its guarded pointer then turns
// null. Tests that need the pointer on the chip at opening move it there first. This delay is
// passed to each card; it is short enough to wait out, and tests that expect no closing wait three
// times as long, 240 ms.
constexpr auto kDelay = 80ms;

// A 420 × 900 window with a chip-sized anchor and an END-like button where the card does not reach.
struct Scene
{
    // Declared first because the chip and the button take it as parent in the initialiser list. It
    // deletes them, and any card still open, when the scene ends.
    QWidget window;
    QWidget* chip;
    QPushButton* end;
    int dismissals = 0;
    // Becomes null by itself when the card is deleted, so a test can wait for the card to go
    // without touching freed memory.
    QPointer<UserCardOverlay> card;

    explicit Scene(QPoint chipAt = {20, 60}, QSize chipSize = {170, 30})
        : chip(new QWidget(&window))
        , end(new QPushButton(QStringLiteral("END"), &window))
    {
        window.resize(420, 900);
        chip->setGeometry(QRect(chipAt, chipSize));
        end->setGeometry(220, 800, 180, 52);
        window.show();
    }

    // The callback keeps a pointer to this scene, so the scene must stay where it is for as long
    // as the card lives. The chip's position and size are read at this moment.
    void open(const UserRecord& user)
    {
        card = new UserCardOverlay(
            chip->pos(), chip->size(), user,
            [this] {
                ++dismissals;
                // Deletion is deferred because the callback can run inside one of the card's own
                // event handlers. The card therefore still exists, and still covers the window,
                // until the event loop runs.
                if (card)
                    card->deleteLater();
            },
            &window, kDelay);
    }

    // A missing row gives a marker text instead of an empty string, so it cannot pass for a row
    // whose value is empty.
    QString row(const QString& label) const
    {
        auto* found = card->findChild<InfoRow*>(QStringLiteral("cardRow:") + label);
        return found ? found->valueView()->text() : QStringLiteral("<no row>");
    }
};

// A click where the window system would deliver it: to the topmost widget under the point (QTest
// sends a widget's events to that widget only).
void clickAt(QWidget& window, QPoint at)
{
    QWidget* target = window.childAt(at);
    // childAt gives null where no child lies under the point, and the window itself then takes the
    // click.
    if (!target)
        target = &window;
    // The point is in window coordinates, while QTest expects those of the widget that receives
    // the click.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, at));
}

UserRecord sampleUser()
{
    // The fields are filled by position: the second is the avatar address, then come mail, invite
    // code, id, balance and level. Swapping two of the strings would still compile.
    return UserRecord{QStringLiteral("alice"),
                      QString(),
                      QStringLiteral("alice@example.com"),
                      QStringLiteral("INV-9"),
                      QStringLiteral("1024"),
                      12.5,
                      3};
}

} // namespace

// Lets QVariant carry the record, which the table needs for a column of this type. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(UserRecord)

class TestUserCardOverlay final : public QObject
{
    Q_OBJECT

private slots:
    void showsTheRecord_data();
    void showsTheRecord();
    void longEmailIsElided();
    void placement_data();
    void placement();
    void reEnteringInTimeKeepsItOpen();
    void stayingAwayClosesIt();
    void crossingTheGapToTheCardKeepsItOpen();
    void restingPointerCountsAsHoveringTheChip();
    void clickOutsideOnlyCloses();
    void clicksOnTheCardAndChipDoNothing();
    void disposeCancelsThePendingDismissal();
};

void TestUserCardOverlay::showsTheRecord_data()
{
    QTest::addColumn<UserRecord>("record");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("mail");
    // Takes id, code and mail in the order of the columns and puts them in the record's order,
    // which is mail, code, id.
    const auto user = [](QString id, QString code, QString mail, double balance, qint64 level) {
        return UserRecord{QStringLiteral("a"), QString(), mail, code, id, balance, level};
    };
    QTest::newRow("level 3") << user("1024", "C", "m", 12.5, 3) << "Silver"
                             << "R$12.50"
                             << "1024"
                             << "C"
                             << "m";
    // Empty strings and a zero balance must still give rows, with empty values and two decimals.
    QTest::newRow("level 6") << user("", "", "", 0, 6) << "Lv.6"
                             << "R$0.00"
                             << ""
                             << ""
                             << "";
    QTest::newRow("level 0") << user("", "", "", 0, 0) << "Lv.0"
                             << "R$0.00"
                             << ""
                             << ""
                             << "";
    QTest::newRow("a text id, the first level") << user("u-7", "", "", 0, 1) << "Starter"
                                                << "R$0.00"
                                                << "u-7"
                                                << ""
                                                << "";
    QTest::newRow("balance without thousands separator") << user("", "", "", 1234.5, 1) << "Starter"
                                                         << "R$1234.50"
                                                         << ""
                                                         << ""
                                                         << "";
}

void TestUserCardOverlay::showsTheRecord()
{
    QFETCH(UserRecord, record);
    Scene scene;
    scene.open(record);
    // The parts are found by object name and used without a null check, so renaming one in the
    // card crashes this test instead of failing a comparison.
    QTEST(scene.card->findChild<TextView*>(QStringLiteral("cardLevel"))->text(), "level");
    QTEST(scene.card->findChild<QLabel*>(QStringLiteral("cardBalance"))->text(), "balance");
    QTEST(scene.row(QStringLiteral("ID")), "id");
    QTEST(scene.row(QStringLiteral("Invite Code")), "code");
    QTEST(scene.row(QStringLiteral("Email")), "mail");
    // No avatar URL: the person icon.
    QVERIFY(scene.card->findChild<Avatar*>(QStringLiteral("cardAvatar"))->showsPersonIcon());
    // Labels are shown whatever the values.
    QCOMPARE(scene.card->findChild<InfoRow*>(QStringLiteral("cardRow:Email"))->labelView()->text(),
             QStringLiteral("Email"));
}

void TestUserCardOverlay::longEmailIsElided()
{
    Scene scene;
    UserRecord user = sampleUser();
    // 120 letters and the 12 characters of the domain make 132, far too many for a card 280 wide.
    user.mail = QString(120, u'x') + QStringLiteral("@example.com");
    scene.open(user);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    auto* row = scene.card->findChild<InfoRow*>(QStringLiteral("cardRow:Email"));
    QVERIFY(row->valueView()->isElided());
    QVERIFY(row->valueView()->displayedText().endsWith(QStringLiteral("…")));
    // The value has to give up the space, and the label stays whole.
    QVERIFY(!row->labelView()->isElided());
    QVERIFY(row->geometry().right() < scene.card->card()->width());
}

void TestUserCardOverlay::placement_data()
{
    QTest::addColumn<QPoint>("chipAt");
    QTest::addColumn<int>("expectedLeft");
    // Lining up the right edges would give 20 + 170 - 280 = -90, so the left margin of 8 applies.
    QTest::newRow("chip at the left edge") << QPoint(20, 60) << 8;
    // The chip starts at 246 and ends at 416. Lining up would put the card at 136, past the limit
    // of 132.
    QTest::newRow("chip at the right edge") << QPoint(400 - 170 + 16, 60) << 420 - 8 - 280;
    QTest::newRow("right edges lined up") << QPoint(200, 60) << 200 + 170 - 280;
}

void TestUserCardOverlay::placement()
{
    QFETCH(QPoint, chipAt);
    Scene scene(chipAt);
    scene.open(sampleUser());
    const QRect card = scene.card->card()->geometry();
    QTEST(card.left(), "expectedLeft");
    QCOMPARE(card.width(), 280);
    // The chip is 30 high and the gap is 8, so a chip at y 60 puts the card at 98.
    QCOMPARE(card.top(), chipAt.y() + 30 + 8);
    // QRect::right() is the last pixel inside, one less than left plus width. At the limit that is
    // 132 + 280 - 1 = 411.
    QVERIFY(card.right() <= 420 - 8 - 1);
    // The overlay covers the whole window and the visible card is only a part of it. That is how
    // it can receive clicks made anywhere outside the card.
    QCOMPARE(scene.card->geometry(), scene.window.rect());
    QCOMPARE(scene.card->chipRegion()->geometry(), scene.chip->geometry());
}

void TestUserCardOverlay::reEnteringInTimeKeepsItOpen()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QTest::mouseMove(&scene.window, scene.chip->geometry().center());
    scene.open(sampleUser());
    QTRY_VERIFY(scene.card->hoveringChip());

    // The card reaches at most x 287 here and the chip x 189, so 400 is off both.
    QTest::mouseMove(&scene.window, QPoint(400, 500)); // away
    QTRY_VERIFY(!scene.card->hoveringChip());
    QVERIFY(scene.card->isDismissPending());
    QTest::mouseMove(&scene.window, scene.chip->geometry().center()); // back before the delay
    QTRY_VERIFY(scene.card->hoveringChip());
    // Coming back has to cancel the timer itself; the wait below then shows that nothing fires
    // late.
    QVERIFY(!scene.card->isDismissPending());
    QTest::qWait(int(kDelay.count()) * 3);
    QCOMPARE(scene.dismissals, 0);
    QVERIFY(scene.card);
}

void TestUserCardOverlay::stayingAwayClosesIt()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.open(sampleUser());
    const QPoint onCard = scene.card->card()->geometry().center();
    // The pointer must first be seen on the card, so that the next move counts as leaving it.
    QTest::mouseMove(&scene.window, onCard);
    QTRY_VERIFY(scene.card->hoveringCard());
    QTest::mouseMove(&scene.window, QPoint(400, 880));
    QTRY_COMPARE(scene.dismissals, 1);
    // The dismissal is counted before the card is gone, as its deletion waits for the event loop.
    QTRY_VERIFY(!scene.card);
}

void TestUserCardOverlay::crossingTheGapToTheCardKeepsItOpen()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QTest::mouseMove(&scene.window, scene.chip->geometry().center());
    scene.open(sampleUser());
    QTRY_VERIFY(scene.card->hoveringChip());
    // Down through the 8-pixel gap onto the card.
    const int x = scene.chip->geometry().center().x();
    // The chip's last row is 89 and the card starts at 98, so y 93 is on neither. No wait follows,
    // so the pointer reaches the card well within the delay.
    QTest::mouseMove(&scene.window, QPoint(x, scene.chip->geometry().bottom() + 4));
    QTest::mouseMove(&scene.window, QPoint(x, scene.card->card()->geometry().top() + 20));
    QTRY_VERIFY(scene.card->hoveringCard());
    QTest::qWait(int(kDelay.count()) * 3);
    QCOMPARE(scene.dismissals, 0);
}

void TestUserCardOverlay::restingPointerCountsAsHoveringTheChip()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QTest::mouseMove(&scene.window, scene.chip->geometry().center());
    scene.open(sampleUser());
    // Checked at once and not with QTRY_VERIFY: opening must itself find the pointer on the chip,
    // since a pointer at rest sends no move event.
    QVERIFY(scene.card->hoveringChip());
    QTest::qWait(int(kDelay.count()) * 3);
    QCOMPARE(scene.dismissals, 0);
}

void TestUserCardOverlay::clickOutsideOnlyCloses()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QSignalSpy endClicks(scene.end, &QPushButton::clicked);
    scene.open(sampleUser());
    // The button lies under the overlay, so clickAt finds a part of the overlay and not the
    // button.
    clickAt(scene.window, scene.end->geometry().center());
    QCOMPARE(scene.dismissals, 1);
    QCOMPARE(endClicks.size(), 0);
    // The second click must wait for this. Until the deletion has happened, the overlay would
    // still be on top and take it.
    QTRY_VERIFY(!scene.card);
    // With the card gone, END works again.
    clickAt(scene.window, scene.end->geometry().center());
    QCOMPARE(endClicks.size(), 1);
}

void TestUserCardOverlay::clicksOnTheCardAndChipDoNothing()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.open(sampleUser());
    const QRect card = scene.card->card()->geometry();
    clickAt(scene.window, card.center());
    // A point near the corner as well as the centre, so that the card's edge area is covered too.
    clickAt(scene.window, card.topLeft() + QPoint(10, 10));
    clickAt(scene.window, scene.chip->geometry().center());
    QCOMPARE(scene.dismissals, 0);
    QVERIFY(scene.card);
    // Escape does dismiss, which also proves that the callback was working while the clicks left
    // the count at 0.
    QTest::keyClick(scene.card, Qt::Key_Escape);
    QCOMPARE(scene.dismissals, 1);
}

void TestUserCardOverlay::disposeCancelsThePendingDismissal()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QTest::mouseMove(&scene.window, scene.chip->geometry().center());
    scene.open(sampleUser());
    QTRY_VERIFY(scene.card->hoveringChip());
    QTest::mouseMove(&scene.window, QPoint(400, 880));
    QTRY_VERIFY(scene.card->isDismissPending());
    // Deletes the card directly, with its timer still running. A timer that outlived it would
    // raise the count during the wait below.
    delete scene.card.data();
    QTest::qWait(int(kDelay.count()) * 3);
    QCOMPARE(scene.dismissals, 0);
}

QTEST_MAIN(TestUserCardOverlay)
#include "TestUserCardOverlay.moc"
