#include "app/QuorixApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    quorix::QuorixApp root(false);
    root.resize(420, 900);
    root.show();
    return app.exec();
}
