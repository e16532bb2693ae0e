// The screens' small widgets on their own: the title strip, the notice, the painted buttons' focus
// ring, the banner carousel's paging by mouse, finger and animation, and its dots; drag scrolling.
#include "ui/style/Palette.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/BannerCarousel.h"
#include "ui/widgets/DragScroll.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Notice.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/TitleStrip.h"
#include "ui/widgets/UserChip.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointingDevice>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace quorix;
using namespace std::chrono_literals;

namespace {

// A carousel of n pages with no pictures, in a shown window 400 wide.
struct CarouselWindow
{
    // Declared before the carousel, which is built with it as parent and is deleted by it.
    QWidget window;
    BannerCarousel* carousel;

    explicit CarouselWindow(int pages)
        : carousel(new BannerCarousel(&window))
    {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(carousel);
        QList<BannerCarousel::Page> list;
        for (int i = 0; i < pages; ++i)
            list.append({QString(), QStringLiteral("https://promo.example/%1").arg(i)});
        // The pages are set before the window is shown, so the first paint already has them.
        carousel->setPages(list);
        window.resize(400, 160);
        window.show();
    }

    // Both positions are in the carousel's own coordinates. A toX smaller than fromX pulls towards
    // the next page, a larger one towards the previous.
    void drag(int fromX, int toX, int steps = 8)
    {
        const int y = 80;
        QTest::mousePress(carousel, Qt::LeftButton, {}, QPoint(fromX, y));
        // Multiplying before dividing makes the last step land exactly on toX. From 350 to 100 in
        // 8 steps, the first move goes to 350 - 31 = 319 and the last to 100.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(carousel, QPoint(fromX + (toX - fromX) * i / steps, y));
        QTest::mouseRelease(carousel, Qt::LeftButton, {}, QPoint(toX, y));
    }
};

// A scroll area 300 high over content 2000 high, with a label, a field and a button near the top.
struct ScrollWindow
{
    QScrollArea area;
    // Must stay above the three widgets below, whose initialisers take it as parent.
    QWidget* content = new QWidget;
    QLabel* label = new QLabel(QStringLiteral("A heading"), content);
    QLineEdit* field = new QLineEdit(QStringLiteral("text to select with the mouse"), content);
    QPushButton* button = new QPushButton(QStringLiteral("Press"), content);

    ScrollWindow()
    {
        content->setFixedSize(200, 2000);
        label->setGeometry(10, 10, 180, 24);
        field->setGeometry(10, 40, 180, 30);
        button->setGeometry(10, 100, 180, 30);
        // The area takes ownership of the content here, and the label, field and button go with
        // it.
        area.setWidget(content);
        area.resize(220, 300);
    }

    int scrolled() const { return area.verticalScrollBar()->value(); }

    // Presses at `at` on `widget`, moves 150 left and 190 up in steps, and lets go.
    static void drag(QWidget* widget, QPoint at)
    {
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        // The 16 ms before each move spread the drag over time, as a hand would. The part to the
        // left matters for the text field, where it pulls a selection from x 170 to x 20.
        for (int step = 1; step <= 19; ++step)
            QTest::mouseMove(widget, at - QPoint(150 * step / 19, 10 * step), 16);
        // The scroller moves the content on its own frame ticks while the button is still down.
        QTest::qWait(100);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at - QPoint(150, 190), 16);
    }
};

} // namespace

class TestWidgets final : public QObject
{
    Q_OBJECT

private slots:
    void titleStripButtons();
    void titleStripDragStartsOnlyOffTheButtons();
    void noticeIsAnAlertAndGoesAway();
    void noticeOfTheLongestMessageStaysShort();
    void focusRingOnlyForTheKeyboard_data();
    void focusRingOnlyForTheKeyboard();
    void carouselMouseDragPages_data();
    void carouselMouseDragPages();
    void carouselTouchDragPages();
    void carouselTapIsNotADrag();
    void carouselAnimatesAndIgnoresTimerWhileHeld();
    void carouselDots();
    void iconsDrawSomething();
    void dragScrollsFromTheBackgroundOnly_data();
    void dragScrollsFromTheBackgroundOnly();
    void fingerDragScrolls();
    // Switches on something for the whole application, and Qt Test runs slots in the order they
    // are declared. Kept last, it cannot influence the tests that enable scrolling on a single
    // area.
    void applicationWideDragScroll();
};

void TestWidgets::titleStripButtons()
{
    QWidget window;
    auto* strip = new TitleStrip(40, TitleStrip::Brand::None, &window);
    strip->resize(420, 40);
    window.resize(420, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(strip->height(), 40);
    QCOMPARE(strip->minimiseButton()->accessibleName(), QStringLiteral("Minimise"));
    QCOMPARE(strip->closeButton()->accessibleName(), QStringLiteral("Close"));

    QTest::mouseClick(strip->minimiseButton(), Qt::LeftButton);
    // The window state may change only after the window system has answered, hence the retry.
    QTRY_VERIFY(window.windowState() & Qt::WindowMinimized);

    // Undoes the minimising, so that the close button is pressed in a normal, visible window.
    window.showNormal();
    QVERIFY(window.isVisible());
    QTest::mouseClick(strip->closeButton(), Qt::LeftButton);
    // Close is a close request, which for a plain window hides it: the object and its contents stay.
    QVERIFY(!window.isVisible());
    window.show();
    QVERIFY(window.isVisible());
}

void TestWidgets::titleStripDragStartsOnlyOffTheButtons()
{
    QWidget window;
    auto* strip = new TitleStrip(44, TitleStrip::Brand::LogoAndTitle, &window);
    strip->resize(420, 44);
    window.resize(420, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The signal is what counts a drag; the tests do not depend on the window really moving.
    QSignalSpy drags(strip, &TitleStrip::windowDragStarted);

    QTest::mousePress(strip->minimiseButton(), Qt::LeftButton);
    QTest::mouseRelease(strip->minimiseButton(), Qt::LeftButton);
    // The press and release above make a full click, which minimises the window, so it is brought
    // back first.
    window.showNormal();
    QTest::mousePress(strip->closeButton(), Qt::LeftButton);
    // Letting go outside the button makes no click, so the window stays open for the steps below.
    QTest::mouseRelease(strip->closeButton(), Qt::LeftButton, {}, QPoint(-50, -50)); // released off it
    QCOMPARE(drags.size(), 0);

    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(200, 20)); // open strip
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(24, 22)); // on the logo
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(24, 22));
    // One drag from the open strip and one from the logo, which must not keep the press to itself.
    QCOMPARE(drags.size(), 2);

    window.showFullScreen();
    QTRY_VERIFY(window.isFullScreen());
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(200, 20));
    // Still 2: a window that fills the screen is not dragged.
    QCOMPARE(drags.size(), 2);
}

// The longest message the service can send, with a direction override and control characters in it:
// a few lines inside the page, cut with "…", and nothing of the override left.
void TestWidgets::noticeOfTheLongestMessageStaysShort()
{
    QWidget page;
    page.resize(420, 600);
    auto* notice = new Notice(&page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Each repeat is 7 characters, two of them to be removed, so the message has 2800 in all.
    notice->showFailure(Icon::ErrorMark, QStringLiteral("\u202Eword\u0007 ").repeated(400));
    QVERIFY(notice->isVisible());
    // text() gives the message as cut to fit, not the one passed in.
    QVERIFY(notice->text().endsWith(QChar(0x2026)));
    QVERIFY(!notice->text().contains(QChar(0x202E)) && !notice->text().contains(QChar(0x0007)));
    // The words stay one space apart after the unwanted characters are taken out between them.
    QVERIFY(notice->text().startsWith(QStringLiteral("word word")));
    QVERIFY(page.rect().contains(notice->geometry()));
    // Less than 150 on this page of 600, however long the message.
    QVERIFY(notice->height() < page.height() / 4);
}

void TestWidgets::noticeIsAnAlertAndGoesAway()
{
    QWidget page;
    page.resize(420, 900);
    auto* notice = new Notice(&page);
    // Short, so that the wait for the notice to go away takes little time.
    notice->setDuration(60ms);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    notice->showFailure(Icon::WifiOff, QStringLiteral("Network error: connection refused"));

    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("Network error: connection refused"));
    QCOMPARE(notice->icon(), std::optional<Icon>(Icon::WifiOff));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(notice);
    // The lookup can give null, and the lines below use the result directly.
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::AlertMessage);
    QCOMPARE(face->text(QAccessible::Name), notice->text());
    // At the bottom of its page, inside it.
    QCOMPARE(notice->geometry().bottom(), page.height() - 16 - 1);
    QVERIFY(page.rect().contains(notice->geometry()));

    // Nothing closes the notice here; it has to hide when its duration is over.
    QTRY_VERIFY(!notice->isVisible());

    // The same object is shown again after hiding, and the icon of the earlier failure must not be
    // left on it.
    notice->showPlain(QStringLiteral("Please enter username and password"));
    QCOMPARE(notice->icon(), std::nullopt);
    QVERIFY(notice->isVisible());
}

void TestWidgets::focusRingOnlyForTheKeyboard_data()
{
    QTest::addColumn<QString>("kind");
    // Each name selects a branch in the test. A new kind needs its own branch there, as a name
    // that matches none builds a carousel.
    for (const char* kind : {"action", "icon", "text", "chip", "carousel"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestWidgets::focusRingOnlyForTheKeyboard()
{
    QFETCH(QString, kind);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    column->addWidget(before);
    QWidget* control = nullptr;
    if (kind == u"action")
        control = new ActionButton(QStringLiteral("START"), ActionButton::Look::Filled, &window);
    else if (kind == u"icon")
        control = new IconButton(Icon::Close, QStringLiteral("Close"), QSize(32, 32), 16, &window);
    else if (kind == u"text")
        control = new TextButton(QStringLiteral("Logout"), Qt::white, std::nullopt, &window);
    else if (kind == u"chip")
        control = new UserChip(&window);
    else
        control = new BannerCarousel(&window);
    // Gives all the kinds the same policy, so both a click and the Tab key may focus them.
    control->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(control);
    window.show();
    // Active and not merely exposed, because hasFocus is true only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    // Taken while the other button holds the focus. Each later picture is compared with this one
    // pixel by pixel, so nothing but the focus may change in between.
    const QImage unfocused = control->grab().toImage();

    // The reason given here is the only difference from the Tab case below, and it decides whether
    // a ring is painted.
    control->setFocus(Qt::MouseFocusReason);
    QVERIFY(control->hasFocus());
    QCOMPARE(control->grab().toImage(), unfocused);

    before->setFocus();
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(control->hasFocus());
    QVERIFY(control->grab().toImage() != unfocused);

    // The ring must also be gone once the focus leaves.
    before->setFocus();
    QCOMPARE(control->grab().toImage(), unfocused);
}

void TestWidgets::carouselMouseDragPages_data()
{
    QTest::addColumn<int>("fromX");
    QTest::addColumn<int>("toX");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<int>("page");
    // A pull of 250 is more than half of the 400-wide page.
    QTest::newRow("past the middle to the next") << 350 << 100 << 0 << 1;
    // Only 100, a quarter of the page, but enough to turn it.
    QTest::newRow("a short flick still turns") << 300 << 200 << 0 << 1;
    // 20 to the left leaves the page where it was, and so no page may be reported as settled.
    QTest::newRow("a nudge falls back") << 300 << 280 << 0 << 0;
    QTest::newRow("back to the previous") << 50 << 350 << 1 << 0;
    // Pages run from 0 to 2, so there is nothing beyond 2 to turn to.
    QTest::newRow("past the last page stops there") << 350 << 10 << 2 << 2;
}

void TestWidgets::carouselMouseDragPages()
{
    QFETCH(int, fromX);
    QFETCH(int, toX);
    QFETCH(int, startPage);
    QFETCH(int, page);
    CarouselWindow view(3);
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    // An animation of 1 ms brings the view to its starting page.
    if (startPage > 0) {
        view.carousel->animateToPage(startPage, 1, QEasingCurve::Linear);
        QTRY_COMPARE(view.carousel->currentPage(), startPage);
    }
    // Created after that preparation, so the page settled there is not counted.
    QSignalSpy settled(view.carousel, &BannerCarousel::pageSettled);
    QSignalSpy taps(view.carousel, &BannerCarousel::tapped);

    view.drag(fromX, toX);
    QTRY_VERIFY(!view.carousel->isMoving());
    QCOMPARE(view.carousel->currentPage(), page);
    // The position is fractional while the view moves, and has to end exactly on the page.
    QCOMPARE(view.carousel->position(), qreal(page));
    // Falling back to the same page reports nothing; turning reports once.
    QCOMPARE(settled.size(), page == startPage ? 0 : 1);
    if (page != startPage)
        QCOMPARE(settled.constFirst().constFirst().toInt(), page);
    // A drag must not also count as a tap, whether it turned the page or not.
    QCOMPARE(taps.size(), 0);
}

void TestWidgets::carouselTouchDragPages()
{
    CarouselWindow view(3);
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    QSignalSpy settled(view.carousel, &BannerCarousel::pageSettled);
    QPointingDevice* finger = QTest::createTouchDevice();

    // The events go to the window, but the points are relative to the carousel given as last
    // argument. Each statement sends its event when its temporary object is destroyed.
    QTest::touchEvent(&view.window, finger).press(0, QPoint(350, 80), view.carousel);
    // Seven moves from 320 down to 80, which is 270 to the left of the press in all, so the page
    // turns once.
    for (int x = 320; x >= 80; x -= 40)
        QTest::touchEvent(&view.window, finger).move(0, QPoint(x, 80), view.carousel);
    QTest::touchEvent(&view.window, finger).release(0, QPoint(80, 80), view.carousel);

    QTRY_COMPARE(settled.size(), 1);
    QCOMPARE(settled.constFirst().constFirst().toInt(), 1);
}

void TestWidgets::carouselTapIsNotADrag()
{
    CarouselWindow view(3);
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    // Moves off page 0 first, so a tap that reported a default of 0 would be noticed.
    view.carousel->animateToPage(2, 1, QEasingCurve::Linear);
    QTRY_COMPARE(view.carousel->currentPage(), 2);
    QSignalSpy taps(view.carousel, &BannerCarousel::tapped);
    QSignalSpy settled(view.carousel, &BannerCarousel::pageSettled);

    // The single step moves by 1 pixel.
    view.drag(200, 201, 1); // a wobble below the drag distance is still a tap
    QCOMPARE(taps.size(), 1);
    QCOMPARE(taps.constFirst().constFirst().toInt(), 2);
    QCOMPARE(settled.size(), 0);
    // The wobble must not leave the page slightly shifted.
    QCOMPARE(view.carousel->position(), 2.0);
}

void TestWidgets::carouselAnimatesAndIgnoresTimerWhileHeld()
{
    CarouselWindow view(3);
    QVERIFY(QTest::qWaitForWindowExposed(&view.window));
    QSignalSpy settled(view.carousel, &BannerCarousel::pageSettled);

    view.carousel->animateToPage(1, 40, QEasingCurve::InOutCubic);
    // Moving from the moment of the call, before any frame has been painted.
    QVERIFY(view.carousel->isMoving());
    QTRY_COMPARE(settled.size(), 1);
    QCOMPARE(view.carousel->currentPage(), 1);

    // The user's hand wins over the banner timer.
    QTest::mousePress(view.carousel, Qt::LeftButton, {}, QPoint(200, 80));
    // The call is dropped, not put off: nothing is moving now, and the page is still 1 after the
    // release.
    view.carousel->animateToPage(2, 40, QEasingCurve::InOutCubic);
    QVERIFY(!view.carousel->isMoving());
    QTest::mouseRelease(view.carousel, Qt::LeftButton, {}, QPoint(200, 80));
    QCOMPARE(view.carousel->currentPage(), 1);

    // After the last page the timer goes back to the first, and the view follows.
    view.carousel->animateToPage(0, 40, QEasingCurve::InOutCubic);
    // Goes from 1 to 2, which also confirms that the call made while the button was held settled
    // nothing.
    QTRY_COMPARE(settled.size(), 2);
    QCOMPARE(settled.last().constFirst().toInt(), 0);

    // Hidden in the tray or minimised, nothing is painted: the view moves on at once.
    for (const bool minimised : {false, true}) {
        if (minimised) {
            // The pass before this one left the window hidden, so it is shown before being
            // minimised.
            view.window.show();
            view.window.showMinimized();
        } else {
            view.window.hide();
        }
        // From page 0 the hidden pass goes to 1, and the minimised pass then goes to 2.
        const int page = (view.carousel->currentPage() + 1) % 3;
        view.carousel->animateToPage(page, 400, QEasingCurve::InOutCubic);
        // With 400 ms asked for, not moving right after the call means that the animation was
        // skipped. The page must still be reported as settled.
        QVERIFY(!view.carousel->isMoving());
        QCOMPARE(view.carousel->currentPage(), page);
        QCOMPARE(settled.last().constFirst().toInt(), page);
    }
}

void TestWidgets::carouselDots()
{
    CarouselWindow one(1);
    // With a single page there is nothing to choose between, so no dots.
    QVERIFY(!one.carousel->hasDots());

    CarouselWindow three(3);
    QVERIFY(QTest::qWaitForWindowExposed(&three.window));
    QVERIFY(three.carousel->hasDots());
    three.carousel->setActiveDot(2);
    const QRectF first = three.carousel->dotRect(0);
    const QRectF second = three.carousel->dotRect(1);
    const QRectF third = three.carousel->dotRect(2);
    // The active dot is drawn as a wide bar, 16 against 6, so the places of the others depend on
    // which one is active.
    QCOMPARE(third.size(), QSizeF(16, 6));
    QCOMPARE(first.size(), QSizeF(6, 6));
    QCOMPARE(second.size(), QSizeF(6, 6));
    QVERIFY(first.right() < second.left() && second.right() < third.left());
    // Centred across the carousel, 8 above its bottom edge.
    QCOMPARE(first.left(), three.carousel->width() - third.right());
    QCOMPARE(third.bottom(), three.carousel->height() - 8.0);

    // The dots as painted follow the active one, however often it changes.
    const auto accentAt = [&three](int dot) {
        // Grabs a fresh picture on each call and reads the middle of the dot, where its rounded
        // edge plays no part.
        const QImage shown = three.carousel->grab().toImage();
        return shown.pixel(three.carousel->dotRect(dot).center().toPoint()) == QColor::fromRgba(palette::accent).rgb();
    };
    // Starts with the dot that is already active, then moves to the first and to the middle one,
    // so earlier active dots must lose the accent.
    for (const int active : {2, 0, 1}) {
        three.carousel->setActiveDot(active);
        for (int dot = 0; dot < 3; ++dot)
            QCOMPARE(accentAt(dot), dot == active);
    }
}

// Every icon leaves visible ink in its box at a small and a large size (a broken path draws nothing).
void TestWidgets::iconsDrawSomething()
{
    // Written out by hand, so an icon added to the enum is tested only once it is added here too.
    const QList<Icon> icons{Icon::Person, Icon::Padlock, Icon::Eye,       Icon::EyeOff,  Icon::Minimise, Icon::Close,
                            Icon::Chip,   Icon::Info,    Icon::ErrorMark, Icon::WifiOff, Icon::Logout,   Icon::Picture};
    for (const int side : {16, 64}) {
        for (const Icon icon : icons) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            paintIcon(painter, icon, QRectF(0, 0, side, side), Qt::white);
            // Painting has to be finished before the pixels are read.
            painter.end();
            int inked = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    inked += qAlpha(image.pixel(x, y)) > 64 ? 1 : 0;
            // More than 8 pixels at size 16 and more than 32 at size 64.
            QVERIFY2(inked > side / 2, qPrintable(QStringLiteral("icon %1 at %2").arg(int(icon)).arg(side)));
            // Fewer than half of all pixels, 128 of 256 at the small size, so a shape filled by
            // mistake is caught.
            QVERIFY2(inked < side * side / 2, qPrintable(QStringLiteral("icon %1 floods").arg(int(icon))));
        }
    }
}

void TestWidgets::dragScrollsFromTheBackgroundOnly_data()
{
    QTest::addColumn<QString>("on");
    // Given in the coordinates of the widget named in the first column, not in those of the
    // content.
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("scrolls");
    // The button ends at y 130, so 250 is on bare content.
    QTest::newRow("background") << "content" << QPoint(100, 250) << true;
    // A QLabel with plain text ignores the press, and Qt then offers it to the parent, where the
    // drag begins.
    QTest::newRow("a label lets the press through") << "label" << QPoint(170, 12) << true;
    QTest::newRow("a field selects its text") << "field" << QPoint(170, 15) << false;
    QTest::newRow("a button keeps its press") << "button" << QPoint(170, 15) << false;
}

void TestWidgets::dragScrollsFromTheBackgroundOnly()
{
    QFETCH(QString, on);
    QFETCH(QPoint, at);
    QFETCH(bool, scrolls);
    ScrollWindow view;
    // Scrolling by drag is enabled for this one area only.
    DragScroll::enable(&view.area);
    view.area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view.area));
    // The casts give the branches one common type, which the conditional operator requires. A name
    // not listed falls to the content.
    QWidget* target = on == u"label"    ? static_cast<QWidget*>(view.label)
                      : on == u"field"  ? static_cast<QWidget*>(view.field)
                      : on == u"button" ? static_cast<QWidget*>(view.button)
                                        : view.content;

    ScrollWindow::drag(target, at);
    if (scrolls) {
        QTRY_VERIFY(view.scrolled() > 100);
        // Moved by hand, it stops at the end instead of stretching past it.
        QTRY_COMPARE(QScroller::scroller(view.area.viewport())->state(), QScroller::Inactive);
        QVERIFY(view.scrolled() <= view.area.verticalScrollBar()->maximum());
    } else {
        // Leaves time for an unwanted scroll to show itself before the position is compared with
        // 0.
        QTest::qWait(100);
        QCOMPARE(view.scrolled(), 0);
    }
    // Holds for each row: the field must have text selected, and the other drags must not touch
    // it.
    QCOMPARE(view.field->hasSelectedText(), on == u"field");
    // A press that turned into a scroll, or was released far away, must not leave the button
    // looking pressed.
    QVERIFY(!view.button->isDown());
}

void TestWidgets::fingerDragScrolls()
{
    ScrollWindow view;
    DragScroll::enable(&view.area);
    view.area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view.area));
    QPointingDevice* finger = QTest::createTouchDevice();
    QWidget* viewport = view.area.viewport();
    // The finger itself, not the mouse events Qt would make of a touch nobody took.
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, false);
    // The attribute belongs to the whole application, and a failing QVERIFY leaves the function
    // early. The guard restores it on that way out as well.
    const auto restore =
        qScopeGuard([] { QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, true); });

    QTest::touchEvent(viewport, finger).press(0, QPoint(100, 250));
    // Twenty moves of 10 pixels, from 240 to 50, with time between them for the scroller to
    // follow.
    for (int y = 240; y >= 50; y -= 10) {
        QTest::touchEvent(viewport, finger).move(0, QPoint(100, y));
        QTest::qWait(16);
    }
    // Read before the finger is lifted, so the drag itself has to move the content, not the glide
    // after it.
    QTRY_VERIFY(view.scrolled() > 100);
    QTest::touchEvent(viewport, finger).release(0, QPoint(100, 50));
}

void TestWidgets::applicationWideDragScroll()
{
    // Comes before any area is built. The first one never calls DragScroll::enable, so its
    // scrolling can come only from here.
    DragScroll::installOnApplication();
    ScrollWindow plain;
    plain.area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain.area));
    ScrollWindow::drag(plain.content, QPoint(100, 250));
    QTRY_VERIFY(plain.scrolled() > 100);

    // An area that set up a scroller of its own keeps it, and the mouse does not drag it.
    ScrollWindow own;
    // Set up before the area is shown, so the application-wide installation meets an area that
    // already has its gesture.
    QScroller::grabGesture(own.area.viewport(), QScroller::TouchGesture);
    const Qt::GestureType gesture = QScroller::grabbedGesture(own.area.viewport());
    own.area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own.area));
    // The same gesture type after showing means that the area's own setup was not replaced.
    QCOMPARE(QScroller::grabbedGesture(own.area.viewport()), gesture);
    ScrollWindow::drag(own.content, QPoint(100, 250));
    QTest::qWait(100);
    // The gesture is for touch only, so a mouse drag that scrolls the plain area leaves this one
    // at 0.
    QCOMPARE(own.scrolled(), 0);
}

QTEST_MAIN(TestWidgets)
#include "TestWidgets.moc"
