/*
 * Answers typed lookups from a JSON object loaded when the store is built, and sends changes back
 * to its file. Lookups go through findEntry(), which adds the key prefix, and treat a value of
 * another type like a missing one. A single change edits memory and then calls writeThrough(); if
 * that fails the edit stays, so the next successful write carries it to disk. setValues() instead
 * restores what it saved beforehand.
 */
#include "storage/PreferencesStore.h"

#include "common/Json.h"
#include "platform/UserFolder.h"

#include <limits>
#include <type_traits>
#include <utility>

namespace quorix {

namespace {
PreferencesStore* instanceOverride = nullptr;

std::string storedKey(const QString& key)
{
    return PreferencesFile::kKeyPrefix + key.toStdString();
}

const Json* findEntry(const Json& entries, const QString& key)
{
    const auto it = entries.find(storedKey(key));
    return it == entries.end() ? nullptr : &*it;
}
} // namespace

// _file is declared before _entries, so it is ready when read() fills them; swapping the two
// members would call read() on an unbuilt object.
PreferencesStore::PreferencesStore(QString filePath)
    : _file(std::move(filePath))
    , _entries(_file.read())
{
}

PreferencesStore& PreferencesStore::instance()
{
    if (instanceOverride)
        return *instanceOverride;
    // Built on the first call without an override, so a test that sets one beforehand does not
    // open the per-user file here.
    static PreferencesStore store(defaultFilePath());
    return store;
}

void PreferencesStore::setInstanceForTesting(PreferencesStore* store)
{
    instanceOverride = store;
}

QString PreferencesStore::defaultFilePath()
{
    return platform::applicationDataFolder() + QStringLiteral("/preferences.json");
}

bool PreferencesStore::contains(const QString& key) const
{
    return findEntry(_entries, key) != nullptr;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const
{
    const Json* value = findEntry(_entries, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const
{
    const Json* value = findEntry(_entries, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // The parser keeps non-negative integers as unsigned, so a stored 9223372036854775808, one
    // past the qint64 maximum, passes the integer check above and is turned down here instead of
    // wrapping to a negative number.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(unsignedValue);
    }
    return value->get<std::int64_t>();
}

std::optional<QString> PreferencesStore::getString(const QString& key) const
{
    const Json* value = findEntry(_entries, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_ref<const std::string&>());
}

bool PreferencesStore::setBool(const QString& key, bool value)
{
    _entries[storedKey(key)] = value;
    return writeThrough();
}

bool PreferencesStore::setInt(const QString& key, qint64 value)
{
    _entries[storedKey(key)] = static_cast<std::int64_t>(value);
    return writeThrough();
}

bool PreferencesStore::setString(const QString& key, const QString& value)
{
    _entries[storedKey(key)] = value.toStdString();
    return writeThrough();
}

bool PreferencesStore::setValues(const QList<Change>& changes)
{
    // write() may cut the entries down to the store's own, so undoing the listed changes one by
    // one could not bring back the rest; whole copies can.
    const Json before = _entries;
    const PreferencesFile fileBefore = _file;
    for (const Change& change : changes) {
        const std::string key = storedKey(change.key);
        // Changes apply in list order, so the last one for a repeated key wins.
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, Removal>)
                    _entries.erase(key);
                else if constexpr (std::is_same_v<T, qint64>)
                    _entries[key] = static_cast<std::int64_t>(value);
                else if constexpr (std::is_same_v<T, QString>)
                    _entries[key] = value.toStdString();
                else
                    _entries[key] = value;
            },
            change.value);
    }
    if (writeThrough())
        return true;
    _entries = before;
    _file = fileBefore;
    return false;
}

bool PreferencesStore::remove(const QString& key)
{
    _entries.erase(storedKey(key));
    // Written even when nothing was erased: an earlier failed write may have left the key on disk.
    return writeThrough();
}

bool PreferencesStore::writeThrough()
{
    return _file.write(_entries);
}

} // namespace quorix
