/*
 * Small helpers that read sysfs attributes and link targets and turn a root folder into a path
 * prefix.
 */
#include "platform/unix/Sysfs.h"

#include <QFile>
#include <QFileInfo>

namespace quorix::platform {

QString readSysfsAttribute(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

QString sysfsLinkName(const QString& path)
{
    const QString target = QFileInfo(path).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

QString sysfsBase(const QString& root)
{
    // "/" becomes an empty text, and "/tmp/tree/" becomes "/tmp/tree".
    return root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
}

} // namespace quorix::platform
