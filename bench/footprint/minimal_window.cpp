// The yardstick for the client's footprint: the smallest Qt Widgets program that shows a window of the
// client's size, built with the same toolchain and flags. With --text it also shows one line of text,
// which is what it costs to load the font machinery (fontconfig, FreeType, HarfBuzz, a font file) at all.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
