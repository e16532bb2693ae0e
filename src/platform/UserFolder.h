#pragma once

#include <QString>

namespace quorix::platform {

struct VersionNames
{
    QString company; // empty when the version information names none
    QString product; // empty when the version information names none
};

// Company and product from the running executable's version information (Windows), or the names
// compiled into the program (elsewhere).
VersionNames executableVersionNames();

// The per-user roaming folder: %APPDATA% on Windows, $XDG_CONFIG_HOME (or ~/.config) elsewhere.
QString roamingDataFolder();

// Folder-name clean-up: <>:"/\|?* become '_', trailing white space and dots go, at most 255 characters.
QString cleanFolderName(const QString& name);

// roaming/company/product (company level skipped when empty; product falls back to the executable's
// base name). Created when missing; returns the path either way.
QString applicationDataFolder();

} // namespace quorix::platform
