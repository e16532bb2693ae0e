/*
 * Builds the per-user folders that hold the program's data, one under the roaming root and one
 * under the machine-local root. Both public entry points go through one helper, which cleans the
 * company and product names, appends them to the root and creates the folder. No path is kept
 * between calls, so a folder deleted meanwhile is made again by the next call.
 */
#include "platform/UserFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quorix::platform {

namespace {
constexpr qsizetype maxFolderNameLength = 255;

bool isForbiddenInFolderName(QChar c)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    return forbidden.contains(c);
}

void chopTrailingSpaceAndDots(QString& name)
{
    qsizetype end = name.size();
    // A name of dots alone, such as "..", ends up empty, so the caller skips that level.
    while (end > 0 && (name.at(end - 1).isSpace() || name.at(end - 1) == u'.'))
        --end;
    name.truncate(end);
}

QString executableBaseName()
{
    // Qt knows the executable's path only once the application object exists; before that the
    // product level may be missing.
    if (!QCoreApplication::instance())
        return {};
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}
} // namespace

QString cleanFolderName(const QString& name)
{
    QString cleaned = name;
    for (QChar& c : cleaned) {
        if (isForbiddenInFolderName(c))
            c = u'_';
    }
    chopTrailingSpaceAndDots(cleaned);
    if (cleaned.size() > maxFolderNameLength) {
        // Never leave half of a surrogate pair behind.
        qsizetype cut = maxFolderNameLength;
        // With the cut at 255 the last unit kept is index 254; a high surrogate there moves the
        // cut to 254.
        if (cleaned.at(cut - 1).isHighSurrogate())
            --cut;
        cleaned.truncate(cut);
        // The cut may expose a space or a dot, which Windows does not keep at the end of a name.
        chopTrailingSpaceAndDots(cleaned);
    }
    return cleaned;
}

namespace {
QString applicationFolderUnder(const QString& root)
{
    const VersionNames names = executableVersionNames();
    QString product = cleanFolderName(names.product);
    if (product.isEmpty())
        product = cleanFolderName(executableBaseName());
    const QString company = cleanFolderName(names.company);

    QString folder = QDir::cleanPath(root);
    if (!company.isEmpty())
        folder += u'/' + company;
    if (!product.isEmpty())
        folder += u'/' + product;
    if (!QDir().mkpath(folder))
        qWarning("Could not create the application data folder %s", qUtf8Printable(QDir::toNativeSeparators(folder)));
    return folder;
}
} // namespace

QString applicationDataFolder()
{
    return applicationFolderUnder(roamingDataFolder());
}

QString localApplicationDataFolder()
{
    return applicationFolderUnder(localDataRoot());
}

} // namespace quorix::platform
