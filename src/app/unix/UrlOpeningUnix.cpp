#include "app/PlatformServices.h"

#include <QStandardPaths>

namespace quorix {

QString urlOpeningError()
{
    // Qt's desktop services hand web links to xdg-open on these systems.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return QStringLiteral("no program to open web links was found (xdg-open is not on the program path)");
    return {};
}

} // namespace quorix
