// The yardstick for the client's footprint: the smallest Qt Widgets program that shows a window of the
// client's size, built with the same toolchain and flags.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.setFixedSize(420, 900);
    window.show();
    return app.exec();
}
