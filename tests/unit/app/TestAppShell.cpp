/*
 * Exercises the main window, the theme, the application settings and the start-up service checks
 * against the QApplication that QTEST_MAIN makes. A test that shows a MainWindow gives it the
 * startup shape first and waits until it is exposed before judging its size or closing it. Some
 * state belongs to the whole process: the tests that touch the tray status set it back to idle and
 * the log sink is cleared after use, while the settings made by configureApplication stay in force
 * for whatever runs later.
 */
#include "app/MainWindow.h"
#include "app/PlatformServices.h"
#include "app/Startup.h"
#include "common/Log.h"
#include "state/TrayBridge.h"
#include "ui/dialog/MessageDialog.h"
#include "ui/style/TextStyles.h"
#include "ui/style/ThemePalette.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScroller>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quorix;

namespace {

// Undoes the sRGB curve for each channel, then weighs the three by how bright the eye sees them.
// Black gives 0 and white 1; a channel of 0.5 counts as about 0.214, so plain averaging of the
// stored values would misjudge contrast.
double relativeLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
// give 1, and black with white gives 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The window's size on the test platform's screen: 420 × 900 where that fits (tests/integration/app
// has screens of each kind), the available height where it does not.
QSize expectedSize()
{
    // Uses the window's own rule, so comparisons with this size show that the rule is applied, not
    // that the rule itself is right.
    return MainWindow::sizeFor(QGuiApplication::primaryScreen()->availableGeometry().size());
}

} // namespace

class TestAppShell : public QObject
{
    Q_OBJECT
private slots:
    void windowShape()
    {
        MainWindow window;
        window.applyStartupShape(QGuiApplication::primaryScreen());
        window.showAndActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window.windowType(), Qt::Window);
        QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(window.size(), expectedSize());
        // Equal minimum and maximum sizes are what pin the window; the flags above do not stop a
        // resize from code.
        QCOMPARE(window.minimumSize(), expectedSize());
        QCOMPARE(window.maximumSize(), expectedSize());
        QCOMPARE(window.windowTitle(), QStringLiteral("Quorix"));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(window.geometry(), MainWindow::centredGeometry(expectedSize(), available));
        QCOMPARE(window.geometry().center().x(), available.center().x());
    }

    void centredGeometry_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // Plain centring: (1920 - 420) / 2 = 750 across and (1040 - 900) / 2 = 70 down. The next
        // row adds the display's own offset, 1920 + 1070 = 2990.
        QTest::newRow("full hd") << QRect(0, 0, 1920, 1040) << QRect(750, 70, 420, 900);
        QTest::newRow("second display on the right") << QRect(1920, 0, 2560, 1400) << QRect(2990, 250, 420, 900);
        // The top is -1169, not -1170, which fits QRect's integer centre: rows -1400 to -41 have
        // the centre -1441 / 2 = -720, cut towards zero, and the window starts 899 / 2 = 449 above
        // that.
        QTest::newRow("display above, task bar at the top")
            << QRect(0, -1400, 2560, 1360) << QRect(1070, -1169, 420, 900);
        // Too short: the top edge, and with it the title strip that moves the window, stays on the screen.
        QTest::newRow("short display") << QRect(0, 40, 1366, 728) << QRect(473, 40, 420, 900);
        // The same hold sideways: centring 420 in 400 would start at 90, left of the display, so
        // the left edge stays at 100 and 20 pixels hang over on the right.
        QTest::newRow("narrow display") << QRect(100, 0, 400, 1000) << QRect(100, 50, 420, 900);
    }
    void centredGeometry()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(MainWindow::centredGeometry(QSize(420, 900), available), expected);
    }

    void startupShapeLeavesOtherStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("maximised") << int(Qt::WindowMaximized);
        QTest::newRow("minimised") << int(Qt::WindowMinimized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
    }
    void startupShapeLeavesOtherStates()
    {
        QFETCH(int, state);
        MainWindow window;
        window.setWindowState(Qt::WindowStates(state));
        window.applyStartupShape(QGuiApplication::primaryScreen());
        // Checked before the window is shown, so it is applyStartupShape that cleared the state
        // and not the window system.
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        window.showAndActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), expectedSize());
    }

    void cannotBeMaximisedOrResized()
    {
        MainWindow window;
        window.applyStartupShape(QGuiApplication::primaryScreen());
        window.showAndActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setWindowState(Qt::WindowMaximized);
        // Polls, because the refusal may only come with later events. The mask leaves the other
        // state bits out of the comparison.
        QTRY_COMPARE(window.windowState() & Qt::WindowMaximized, Qt::WindowStates());
        window.setWindowState(Qt::WindowFullScreen);
        QTRY_COMPARE(window.windowState() & Qt::WindowFullScreen, Qt::WindowStates());
        // Unlike the states above, this is settled at once: resize clamps to the minimum and
        // maximum size, which are equal.
        window.resize(800, 600);
        QCOMPARE(window.size(), expectedSize());
    }

    // Alt+F4 or the task bar's Close: the window goes to the tray; Show brings back the same one.
    void closeHidesAndBringToFrontRestoresTheSameWindow()
    {
        MainWindow window;
        // Claims a tray whatever the platform has, so that closing takes the path that hides the
        // window.
        window.setTrayPresence([] { return true; });
        trayStatusNotifier().setValue(kStatusMining); // a session changes nothing here
        auto* page = new QLabel(QStringLiteral("screen state"));
        window.setRoot(page);
        window.applyStartupShape(QGuiApplication::primaryScreen());
        window.showAndActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Turns null if the page is destroyed, which tells a page that survived from one that was
        // built anew.
        QPointer<QLabel> pageAlive(page);

        // close() returns false when the close event is refused; the window hides itself instead
        // of closing.
        QVERIFY(!window.close());
        QVERIFY(window.isHidden());
        window.bringToFront();
        QVERIFY(window.isVisible());
        QCOMPARE(window.root(), page);
        QVERIFY(pageAlive);
        QCOMPARE(page->text(), QStringLiteral("screen state"));

        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        window.bringToFront();
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
        // The status is still mining here, so this shows that a running session raises no question
        // while there is a tray.
        QVERIFY(!window.exitQuestion());
        trayStatusNotifier().setValue(kStatusIdle);
    }

    // A desktop without a notification area (the offscreen platform has none): a hidden window could
    // never come back, so closing it ends the program — after asking while a session runs.
    void closeWithoutATrayEndsTheProgram_data()
    {
        QTest::addColumn<bool>("renting");
        QTest::newRow("nothing runs") << false;
        QTest::newRow("a session runs") << true;
    }
    void closeWithoutATrayEndsTheProgram()
    {
        QFETCH(bool, renting);
        MainWindow window;
        window.setRoot(new QWidget);
        window.applyStartupShape(QGuiApplication::primaryScreen());
        window.showAndActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A precondition: on a desktop with a tray the window would hide, and exec() below would
        // end only through the timeout.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(!window.hasTray());
        trayStatusNotifier().setValue(renting ? kStatusMining : kStatusIdle);

        QStringList seen;
        // Runs inside exec(), because ending the program needs a running event loop to end. With a
        // session, the first close leaves the window shown and asks, Escape declines, and the
        // second close asks again so that the button can confirm.
        QTimer::singleShot(0, &window, [&] {
            window.close();
            // With nothing running the close has already ended the program, so seen stays empty.
            if (!window.exitQuestion())
                return;
            seen << (window.isVisible() ? "shown" : "hidden") << window.exitQuestion()->messageText();
            QTest::keyClick(window.exitQuestion(), Qt::Key_Escape);
            window.close();
            QTest::mouseClick(window.exitQuestion()->button(), Qt::LeftButton);
        });
        // Turns a program that does not end into a failed comparison, 99 against 0, instead of a
        // test that hangs.
        QTimer::singleShot(10'000, qApp, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
        const QStringList asked{"shown", "A rental session is running. Exit anyway?"};
        QCOMPARE(seen, renting ? asked : QStringList{});
        QVERIFY(!window.isVisible());
        trayStatusNotifier().setValue(kStatusIdle);
    }

    void darkThemeFromTheSeed()
    {
        const QPalette pal = darkPaletteFromSeed(QColor::fromRgba(kSeedColor));
        const QColor seed = QColor::fromRgba(kSeedColor);
        // Primary keeps the seed's hue; surfaces are dark, text light and readable on them.
        QVERIFY(qAbs(pal.color(QPalette::Highlight).hslHueF() - seed.hslHueF()) < 0.05);
        QVERIFY(pal.color(QPalette::Window).lightnessF() < 0.12);
        QVERIFY(pal.color(QPalette::WindowText).lightnessF() > 0.85);
        // At a ratio of 7, a background of luminance 0.01 needs text of at least 0.37, since 0.42
        // / 0.06 = 7.
        QVERIFY(contrast(pal.color(QPalette::WindowText), pal.color(QPalette::Window)) >= 7.0);
        QVERIFY(contrast(pal.color(QPalette::Text), pal.color(QPalette::Base)) >= 7.0);
        QVERIFY(contrast(pal.color(QPalette::HighlightedText), pal.color(QPalette::Highlight)) >= 4.5);
        QVERIFY(contrast(pal.color(QPalette::ButtonText), pal.color(QPalette::Button)) >= 4.5);
        QVERIFY(pal.color(QPalette::Disabled, QPalette::Text).alpha() < 255);

        // Tones stay inside sRGB at any chroma asked for.
        const QColor vivid = toneColor(200.0, 200.0, 50.0);
        QVERIFY(vivid.isValid());
        QVERIFY(qAbs(vivid.lightnessF() - 0.45) < 0.2);

        const QFont font = applicationFont(QFont());
        QCOMPARE(font.families().value(0), QStringLiteral("Segoe UI"));
        // At least one fallback must follow the first family, for systems that do not have it.
        QVERIFY(font.families().size() > 1);
    }

    void applicationSettings()
    {
        configureApplication(*qApp);
        // Hiding the only window to the tray must not end the program.
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Quorix"));
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Highlight),
                 darkPaletteFromSeed(QColor::fromRgba(kSeedColor)).color(QPalette::Highlight));
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Segoe UI"));
        QVERIFY(!QApplication::windowIcon().isNull());

        // Every scroll area scrolls by dragging from start-up on.
        QScrollArea area;
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Nothing here asks for a scroller, so it must come from configureApplication, which ran
        // before the area was made.
        QVERIFY(QScroller::hasScroller(area.viewport()));
    }

    void platformServiceFailuresAreLoggedOnce()
    {
        QStringList lines;
        // The sink holds a reference to lines, so it has to be cleared before this function
        // returns.
        setLogSinkForTesting([&](const QString& line) { lines << line; });
        // Each check returns its error, or an empty string for success. The failing one stands
        // between two good ones, so a count of 1 and a single line also show that success is not
        // logged.
        const int failures = registerPlatformServices({
            {QStringLiteral("file-system locations"), [] { return QString(); }},
            {QStringLiteral("preferences store"), [] { return QStringLiteral("the disk is on fire"); }},
            {QStringLiteral("URL opening"), [] { return QString(); }},
        });
        setLogSinkForTesting({});
        QCOMPARE(failures, 1);
        QCOMPARE(lines, QStringList{registrationFailureLine(QStringLiteral("preferences store"),
                                                            QStringLiteral("the disk is on fire"))});
        // Spelled out in full, because a comparison with registrationFailureLine alone would
        // accept whatever wording that function gives.
        QCOMPARE(lines.first(), QStringLiteral("Failed to register preferences store: the disk is on fire. The "
                                               "program may not work as expected."));
    }

    void serviceChecksOnRealFolders()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(dataFolderError(dir.path()).isEmpty());
        // Both levels are missing at this point; the check creates them, as the next line
        // confirms.
        QVERIFY(dataFolderError(dir.filePath(QStringLiteral("new/sub"))).isEmpty());
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("new/sub"))).isDir());

        // A file where the folder should be cannot become one.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(dataFolderError(dir.filePath(QStringLiteral("blocker/data")))
                    .contains(QStringLiteral("cannot be created")));

        QVERIFY(preferencesFileError(dir.filePath(QStringLiteral("prefs.json"))).isEmpty());
        // Relies on the folder made by the dataFolderError call above; without it the path would
        // be missing rather than a folder.
        QVERIFY(preferencesFileError(dir.filePath(QStringLiteral("new"))).contains(QStringLiteral("not a file")));
        QVERIFY(preferencesFileError(dir.filePath(QStringLiteral("blocker/prefs.json")))
                    .contains(QStringLiteral("cannot be created")));
    }
};

QTEST_MAIN(TestAppShell)
#include "TestAppShell.moc"
