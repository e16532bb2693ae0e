// The window on every screen a laptop has: full size where the screen's available area holds it,
// the area's height (and width) where it does not, and every screen's strip at the top and actions at
// the bottom inside the window, the middle scrolling. On the offscreen platform with three screens
// side by side: a large one, a 1366 × 768 laptop, a 1920 × 1080 panel at 150 % (1280 × 720) and a
// small tablet narrower than the window.
#include "../state/DashboardFixture.h"

#include "app/MainWindow.h"
#include "state/DashboardPageState.h"
#include "ui/DashboardPage.h"
#include "ui/LoginPage.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/ScrollColumn.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/TitleStrip.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

using namespace quorix;

namespace {

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// The widget's rectangle in its window's coordinates.
QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

} // namespace

class TestScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::DashboardEnv> _env;

    // The window on that screen with a page, laid out and shown; null when it was not shown.
    std::unique_ptr<MainWindow> windowOn(const QString& screen, QWidget* page)
    {
        auto window = std::make_unique<MainWindow>();
        window->setRoot(page);
        window->applyStartupShape(screenNamed(screen));
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }
    // A dashboard with all it shows (banners, GPU, account): its full height. Null when it did not load.
    std::unique_ptr<DashboardPage> dashboard()
    {
        auto page = std::make_unique<DashboardPage>(
            _env->newState(test::fastTimings(), systemClock(), test::readyProbe()).release());
        const bool loaded = QTest::qWaitFor(
            [&page] {
                return !page->state()->banners().isEmpty() && page->state()->userInfo() && page->state()->gpuData();
            },
            10000);
        return loaded ? std::move(page) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::screens().size(), 4);
        _env = std::make_unique<test::DashboardEnv>();
        QVERIFY2(_env->sim.isRunning(), qPrintable(_env->sim.errorString()));
    }
    void init() { QVERIFY(_env->reset()); }
    void cleanupTestCase() { _env.reset(); }

    void windowShape_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("large: full size, centred") << "large" << QRect(750, 150, 420, 900);
        QTest::newRow("laptop: the area's height, at its top") << "laptop" << QRect(2393, 0, 420, 768);
        QTest::newRow("150 %: 720 logical pixels high") << "scaled" << QRect(3286 + 430, 0, 420, 720);
        QTest::newRow("small tablet: the width too") << "tablet" << QRect(5206, 0, 400, 640);
    }
    void windowShape()
    {
        QFETCH(QString, screen);
        QFETCH(QRect, geometry);
        auto window = windowOn(screen, new QWidget);
        QVERIFY(window);
        QCOMPARE(window->geometry(), geometry);
        QCOMPARE(window->minimumSize(), geometry.size()); // still fixed: not resizable
        QCOMPARE(window->maximumSize(), geometry.size());
    }

    void actionsStayInView_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("large") << "large" << false;
        QTest::newRow("laptop") << "laptop" << true;
        QTest::newRow("150 %") << "scaled" << true;
        QTest::newRow("small tablet") << "tablet" << true;
    }
    void actionsStayInView()
    {
        QFETCH(QString, screen);
        QFETCH(bool, scrolls);
        {
            auto loaded = dashboard();
            QVERIFY2(loaded, "the dashboard did not load");
            auto* page = loaded.release();
            auto window = windowOn(screen, page);
            QVERIFY(window);
            const QRect strip = inWindow(page->findChild<TitleStrip*>());
            for (const char* name : {"startButton", "endButton", "logoutButton"}) {
                const QRect control = inWindow(page->findChild<QWidget*>(QLatin1String(name)));
                QVERIFY2(window->rect().contains(control), name);
                QVERIFY2(control.top() >= strip.bottom(), name);
            }
            QCOMPARE(strip.top(), 0);
            auto* middle = page->findChild<ScrollColumn*>();
            QCOMPARE(middle->verticalScrollBar()->maximum() > 0, scrolls);
        }
        {
            auto* page = new LoginPage(*_env->signIn);
            auto window = windowOn(screen, page);
            QVERIFY(window);
            QVERIFY(window->rect().contains(inWindow(page->findChild<ActionButton*>())));
            QVERIFY(window->rect().contains(inWindow(page->findChild<TextButton*>())));
            QCOMPARE(inWindow(page->findChild<TitleStrip*>()).top(), 0);
        }
    }

    // The dashboard is on screen for hours: none of its widgets is under Qt's style-sheet style, which a
    // style sheet on any of them brings to it and all inside it (rules and caches kept for each).
    void dashboardNeedsNoStyleSheetStyle()
    {
        auto loaded = dashboard();
        QVERIFY2(loaded, "the dashboard did not load");
        auto* page = loaded.release();
        auto window = windowOn(QStringLiteral("large"), page);
        QVERIFY(window);
        QList<QWidget*> widgets = page->findChildren<QWidget*>();
        widgets.prepend(page);
        QVERIFY(widgets.size() > 20);
        for (const QWidget* widget : std::as_const(widgets)) {
            const QByteArray name = widget->metaObject()->className() + QByteArrayLiteral(" ") +
                                    widget->objectName().toUtf8();
            QVERIFY2(!widget->style()->inherits("QStyleSheetStyle"), name.constData());
        }
    }

    // Dragged onto a smaller screen the window takes its height; back on the large one, its own again.
    void followsTheScreenItIsOn()
    {
        auto loaded = dashboard();
        QVERIFY2(loaded, "the dashboard did not load");
        auto* page = loaded.release();
        auto window = windowOn(QStringLiteral("large"), page);
        QVERIFY(window);
        QCOMPARE(window->height(), 900);
        window->move(screenNamed(QStringLiteral("laptop"))->geometry().topLeft() + QPoint(100, 0));
        QTRY_COMPARE(window->windowHandle()->screen()->name(), QStringLiteral("laptop"));
        QTRY_COMPARE(window->height(), 768);
        QVERIFY(window->rect().contains(inWindow(page->findChild<QWidget*>(QStringLiteral("logoutButton")))));
        window->move(QPoint(100, 100));
        QTRY_COMPARE(window->windowHandle()->screen()->name(), QStringLiteral("large"));
        QTRY_COMPARE(window->height(), 900);
    }
};

int main(int argc, char** argv)
{
    // The offscreen platform's screens come from a configuration file, named relative to the working
    // folder: the platform's options are split at colons, so a Windows drive letter cannot be given.
    const QString config = QStringLiteral("offscreen-screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "large", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "dpr": 1},
        {"name": "laptop", "x": 1920, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "dpr": 1},
        {"name": "scaled", "x": 3286, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 144, "dpr": 1},
        {"name": "tablet", "x": 5206, "y": 0, "width": 400, "height": 640, "logicalDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestScreens test;
    const int failures = QTest::qExec(&test, argc, argv);
    QFile::remove(config);
    return failures;
}

#include "TestScreens.moc"
