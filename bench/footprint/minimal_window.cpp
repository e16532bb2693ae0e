// The yardstick for the client's footprint: the smallest Qt Widgets program that shows a window of the
// client's size, built with the same toolchain and flags. With --text it also shows one line of text,
// which is what it costs to load the font machinery (fontconfig, FreeType, HarfBuzz, a font file) at all.
// With --tray it shows no window, only an icon in the system tray: the yardstick for a quiet start.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QApplication::arguments().contains(QStringLiteral("--tray"))) {
        QPixmap picture(32, 32);
        picture.fill(QColor(0x1e, 0xc8, 0xf0));
        QSystemTrayIcon icon{QIcon(picture)};
        icon.show();
        return app.exec();
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.setFixedSize(420, 900);
    if (QApplication::arguments().contains(QStringLiteral("--text"))) {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QLabel(QStringLiteral("PROFIT TOTAL R$0.00"), &window));
    }
    window.show();
    return app.exec();
}
