#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace quorix {

// The per-user preferences: one JSON object in one UTF-8 file, loaded once and kept in memory.
// Every change updates memory and then rewrites the whole file atomically before it returns.
// A missing, empty, unreadable, too large, too deeply nested or non-object file counts as an empty
// store; a file that held something else is moved aside to "<file>.corrupt" by the first write rather
// than overwritten. Members of other programs that no longer fit in the file go aside the same way, as
// does a member nested deeper than the bound: the rest of the file is read as usual. The set-aside copy
// holds no token: the value of the store's "token" entry is emptied in it.
class PreferencesStore final
{
    Q_DISABLE_COPY_MOVE(PreferencesStore)
public:
    explicit PreferencesStore(QString filePath);

    // The process-wide store in the per-user application-data folder, opened on first use.
    static PreferencesStore& instance();
    // Points instance() at another store (tests); nullptr restores the per-user one.
    static void setInstanceForTesting(PreferencesStore* store);
    static QString defaultFilePath();

    const QString& filePath() const { return _filePath; }

    bool contains(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;

    // Each returns false when the file could not be written (memory holds the change all the same);
    // the failure is also reported on standard error.
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setString(const QString& key, const QString& value);
    bool remove(const QString& key);

    // Several changes as one: all of them reach the file in one replace, or none does. On a failed
    // write memory goes back to what it held before, unlike the single changes above.
    struct Removal
    {
    };
    using Value = std::variant<bool, qint64, QString, Removal>;
    struct Change
    {
        QString key;
        Value value;
    };
    bool setValues(const QList<Change>& changes);

private:
    void load();
    QString setAsideDamagedFile(const QString& target);
    bool writeThrough();
    bool save(const std::string& text);

    QString _filePath;
    nlohmann::ordered_json _entries;
    bool _damagedFileOnDisk = false;
};

} // namespace quorix
