#include "platform/UserFolder.h"

#include "common/BuildSettings.h"

#include <QDir>

namespace quorix::platform {

VersionNames executableVersionNames()
{
    // Elsewhere than Windows there is no version resource: the names are compiled in.
    return {QString::fromUtf8(build::company), QString::fromUtf8(build::product)};
}

QString roamingDataFolder()
{
    // XDG Base Directory rules: a relative $XDG_CONFIG_HOME is invalid and ignored.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return QDir::cleanPath(configHome);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString localDataRoot()
{
    return roamingDataFolder();
}

} // namespace quorix::platform
