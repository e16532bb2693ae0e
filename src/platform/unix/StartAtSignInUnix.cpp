/*
 * Keeps the setting "start at sign-in" as an XDG autostart entry, and answers whether it is on by
 * reading the entry files again at each call. The user's own file decides; the system's entries
 * are consulted only when it is missing. Switching on writes a complete entry to the user's
 * folder, while switching off writes a hiding entry or removes the file, depending on what the
 * system would start. The entry's texts are escaped on the way out, and the parser judges entries
 * written by other programs as well.
 */
#include "platform/Presence.h"

#include "platform/UserFolder.h"
#include "platform/unix/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quorix::platform {
namespace {

const QString entryName = QStringLiteral("quorix.desktop");
// An autostart file is a few lines; anything longer is not one of ours and is read no further.
constexpr qint64 entryReadLimit = 64 * 1024;

QString userAutostartFolder()
{
    return roamingDataFolder() + QStringLiteral("/autostart");
}

// The entries the system installs (the package puts one in /etc/xdg/autostart), which a user's file
// of the same name overrides.
QStringList systemAutostartEntries()
{
    // The order of $XDG_CONFIG_DIRS is kept, as the first entry found decides.
    // "/opt/xdg/:etc:/etc/xdg" gives two paths, below /opt/xdg and /etc/xdg; the relative "etc" is
    // skipped.
    QStringList folders;
    const QStringList configDirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : configDirs) {
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder) + QStringLiteral("/autostart/") + entryName);
    }
    // Reached when the variable is unset, empty or holds relative paths only.
    if (folders.isEmpty())
        folders.append(QStringLiteral("/etc/xdg/autostart/") + entryName);
    return folders;
}

enum class EntryState { Missing, Enabled, Disabled };

EntryState readEntry(const QString& path)
{
    QFile file(path);
    // A file that exists but cannot be opened counts as missing too, so the next entry in line
    // decides.
    if (!file.open(QIODevice::ReadOnly))
        return EntryState::Missing;
    return isAutostartEntryEnabled(file.read(entryReadLimit)) ? EntryState::Enabled : EntryState::Disabled;
}

// The system's entry that applies when the user has none of their own.
EntryState systemEntryState()
{
    for (const QString& path : systemAutostartEntries()) {
        // A disabled entry ends the search as well: it hides those of the same name in later
        // folders.
        if (const EntryState state = readEntry(path); state != EntryState::Missing)
            return state;
    }
    return EntryState::Missing;
}

bool writeEntry(const QString& path, const QByteArray& text, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("The folder %1 cannot be created").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure at any
    // of these steps leaves the previous entry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QByteArray enabledEntry()
{
    const QString program = QCoreApplication::applicationFilePath();
    // Both texts go into one arg() call, which fills the places in a single pass: a "%2" within
    // the program's path is not taken for a place to fill. TryExec is a bare path and gets no
    // quotes.
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Quorix\n"
                       "Comment=Starts Quorix in the tray when you sign in\n"
                       "Exec=%1\n"
                       "TryExec=%2\n"
                       "Icon=quorix\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(desktopEntryExec(program, {QStringLiteral("--background")}), desktopEntryString(program));
    return text.toUtf8();
}

// Hides the system's entry for this user only, the way desktops' start-up settings do it.
QByteArray hidingEntry()
{
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Quorix\nHidden=true\n");
}

} // namespace

QString desktopEntryString(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        // Each character is looked at once, so the backslashes added here are not escaped again.
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QString desktopEntryExec(const QString& program, const QStringList& arguments)
{
    // Two layers, in this order: quoting for the command line first, then the escaping of any
    // string value. The argument a$b becomes "a\$b" and is written as "a\\$b"; a single backslash
    // ends up as four.
    QStringList quoted;
    for (const QString& argument : QStringList{program} + arguments) {
        QString inner;
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                inner += u'\\';
            // A lone percent sign would be a field code for the desktop to fill in.
            if (c == u'%')
                inner += u'%';
            inner += c;
        }
        quoted.append(QChar(u'"') + inner + QChar(u'"'));
    }
    return desktopEntryString(quoted.join(u' '));
}

bool isAutostartEntryEnabled(const QByteArray& text)
{
    // An entry counts as enabled until a line says otherwise, so an empty text is enabled. Once
    // disabled it stays so: a later Hidden=false does not bring it back.
    bool inMainGroup = false;
    bool enabled = true;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        // Skips lines without a key, such as blank ones, and the keys of other groups, for
        // instance the actions of an entry. A commented-out "#Hidden=true" passes, but its key
        // "#Hidden" matches nothing below.
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Hidden" && value == "true")
            enabled = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            enabled = false;
    }
    return enabled;
}

bool isStartAtSignInEnabled()
{
    if (const EntryState own = readEntry(userAutostartFolder() + u'/' + entryName); own != EntryState::Missing)
        return own == EntryState::Enabled;
    return systemEntryState() == EntryState::Enabled;
}

bool setStartAtSignIn(bool enabled, QString* error)
{
    const QString path = userAutostartFolder() + u'/' + entryName;
    if (enabled)
        return writeEntry(path, enabledEntry(), error);
    // With the system's entry in place, removing the user's file would start the program all the same.
    if (systemEntryState() == EntryState::Enabled)
        return writeEntry(path, hidingEntry(), error);
    // Without an enabled entry of the system's, having no file of the user's means off. A file
    // that is already gone is a success, so switching off twice does no harm.
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = QStringLiteral("%1 cannot be removed: %2").arg(path, file.errorString());
    return false;
}

} // namespace quorix::platform
