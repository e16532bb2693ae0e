/*
 * Probes the places and the link opener the program relies on and logs what fails. Each check
 * answers with a text, empty meaning usable, so registerPlatformServices() can run the list
 * without knowing what an entry tests. The two path checks stop at the first problem they meet; of
 * these, only dataFolderError() may change the disk, by creating its folder.
 */
#include "app/PlatformServices.h"

#include "common/Log.h"
#include "platform/UserFolder.h"
#include "storage/PreferencesStore.h"

#include <QDir>
#include <QFileInfo>

namespace quorix {

QList<ServiceCheck> platformServiceChecks()
{
    // Order counts if the preferences file lies in the data folder: its check needs the parent
    // folder to exist, and the entry before it creates that.
    return {
        {QStringLiteral("file-system locations"), [] { return dataFolderError(platform::applicationDataFolder()); }},
        {QStringLiteral("preferences store"), [] { return preferencesFileError(PreferencesStore::defaultFilePath()); }},
        {QStringLiteral("URL opening"), [] { return urlOpeningError(); }},
    };
}

int registerPlatformServices(const QList<ServiceCheck>& checks)
{
    int failures = 0;
    for (const ServiceCheck& service : checks) {
        // An entry without a function counts as usable; calling an empty std::function would
        // throw.
        const QString error = service.check ? service.check() : QString();
        if (error.isEmpty())
            continue;
        ++failures;
        logLine(registrationFailureLine(service.service, error));
    }
    return failures;
}

QString registrationFailureLine(const QString& service, const QString& error)
{
    return QStringLiteral("Failed to register ") + service + QStringLiteral(": ") + error +
           QStringLiteral(". The program may not work as expected.");
}

QString dataFolderError(const QString& folder)
{
    if (folder.isEmpty())
        return QStringLiteral("the system names no per-user data folder");
    const QFileInfo info(folder);
    // mkpath() also creates missing parents; a plain file standing at the path ends here too, as
    // it is no folder and blocks the creation.
    if (!info.isDir() && !QDir().mkpath(folder))
        return QStringLiteral("the per-user data folder ") + QDir::toNativeSeparators(folder) +
               QStringLiteral(" cannot be created");
    // Asked through a new QFileInfo, as the one above may have cached the state from before
    // mkpath().
    if (!QFileInfo(folder).isWritable())
        return QStringLiteral("the per-user data folder ") + QDir::toNativeSeparators(folder) +
               QStringLiteral(" is not writable");
    return {};
}

QString preferencesFileError(const QString& filePath)
{
    if (filePath.isEmpty())
        return QStringLiteral("the system names no place for the preferences file");
    const QFileInfo file(filePath);
    const QString shown = QDir::toNativeSeparators(filePath);
    if (file.exists()) {
        if (!file.isFile())
            return QStringLiteral("the preferences file ") + shown + QStringLiteral(" is not a file");
        if (!file.isReadable())
            return QStringLiteral("the preferences file ") + shown + QStringLiteral(" cannot be read");
        if (!file.isWritable())
            return QStringLiteral("the preferences file ") + shown + QStringLiteral(" cannot be written");
        return {};
    }
    // A file that does not exist yet is no error: an existing, writable parent folder is enough,
    // and nothing is created here.
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral("the preferences file ") + shown + QStringLiteral(" cannot be created");
    return {};
}

} // namespace quorix
