#pragma once

#include "storage/PreferencesFile.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace quorix {

// The per-user preferences: typed values by key, read from their file (PreferencesFile) once and kept
// in memory. Every change updates memory and then rewrites the whole file atomically before it
// returns. A file that cannot be read counts as an empty store, and is set aside by the first write.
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

    const QString& filePath() const { return _file.path(); }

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
    bool writeThrough();

    PreferencesFile _file;
    nlohmann::ordered_json _entries;
};

} // namespace quorix
