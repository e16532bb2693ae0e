#pragma once

#include "common/Json.h"

#include <QString>

#include <string>

namespace quorix {

// The file behind the preferences store: one JSON object in one UTF-8 file, read whole once and
// replaced whole, atomically (ReplacementFile), at every write. Reading never fails: a missing, empty,
// unreadable, too large, too deeply nested or non-object file reads as no entries, and one that held
// something else is then damaged: the next write sets it aside as "<file>.corrupt" rather than
// overwriting it. Members of other programs that no longer fit in the file go aside the same way, as
// does a member nested deeper than the bound: the rest of the file is read as usual. The set-aside copy
// holds no token: the value of the "token" entry is emptied in it. A store kept behind a symbolic link
// is written where the link points. A plain value: the path and whether the file on disk is damaged.
class PreferencesFile final
{
public:
    // Every key in the file carries this prefix, so the file can hold nothing mistaken for the store's.
    static constexpr char kKeyPrefix[] = "quorix.";

    explicit PreferencesFile(QString path);

    const QString& path() const { return _path; }

    // The entries in the file (a JSON object, empty when there is nothing readable), after removing
    // what interrupted writes left beside it.
    Json read();
    // Replaces the file with `entries`. When they do not fit the size bound together, only the store's
    // own entries are written and `entries` is left with them alone: the others go aside with the file.
    // False when the file could not be written; the failure is reported on standard error.
    bool write(Json& entries);

private:
    bool save(const std::string& text);
    QString setAsideDamagedFile(const QString& target);

    QString _path;
    bool _damagedOnDisk = false;
};

} // namespace quorix
