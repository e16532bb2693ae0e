#pragma once

#include <QString>
#include <QStringList>

namespace quorix::platform {

// Pieces of the desktop entry format (the XDG autostart files).

// The value of an Exec key that runs `program` with `arguments`: each quoted as the format asks
// ("`$\ escaped inside double quotes), percent signs doubled, then escaped as a string value.
QString desktopEntryExec(const QString& program, const QStringList& arguments);

// A value of string type: backslash, new line, tab and carriage return escaped.
QString desktopEntryString(const QString& value);

// Whether the entry `text` asks a desktop to start it at sign-in: not Hidden=true and not
// X-GNOME-Autostart-enabled=false, read in its [Desktop Entry] group.
bool isAutostartEntryEnabled(const QByteArray& text);

} // namespace quorix::platform
