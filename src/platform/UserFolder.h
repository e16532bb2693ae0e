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

// The per-user folder that stays on this machine: %LOCALAPPDATA% on Windows; elsewhere there is no such
// split and it is roamingDataFolder().
QString localDataRoot();

// Folder-name clean-up: <>:"/\|?* become '_', trailing white space and dots go, at most 255 characters.
QString cleanFolderName(const QString& name);

// roaming/company/product (company level skipped when empty; product falls back to the executable's
// base name). Created when missing; returns the path either way.
QString applicationDataFolder();

// The same under localDataRoot(): what belongs to one machine and must not travel with a roaming
// profile (the single-instance lock, where a running copy listens). Created when missing.
QString localApplicationDataFolder();

} // namespace quorix::platform
