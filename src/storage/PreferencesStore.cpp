#include "storage/PreferencesStore.h"

#include "common/Json.h"
#include "common/JsonDepth.h"
#include "common/Limits.h"
#include "platform/UserFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <limits>
#include <string>

namespace quorix {

namespace {
// Every key on disk carries the store's own prefix, so the file can hold nothing we mistake for ours.
constexpr char keyPrefix[] = "quorix.";

PreferencesStore* instanceOverride = nullptr;

std::string storedKey(const QString& key)
{
    return keyPrefix + key.toStdString();
}

const Json* findEntry(const Json& entries, const QString& key)
{
    const auto it = entries.find(storedKey(key));
    return it == entries.end() ? nullptr : &*it;
}

// A save interrupted by a crash can leave its temporary file ("<name>.XXXXXX") beside the store;
// without this they would pile up, each with a copy of the entries.
void removeInterruptedSaves(const QFileInfo& store)
{
    static const QRegularExpression temporarySuffix(QStringLiteral("^[A-Za-z0-9]{6}$"));
    const QString prefix = store.fileName() + u'.';
    const QDir folder = store.absoluteDir();
    const QStringList candidates = folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : candidates) {
        if (temporarySuffix.match(QStringView(name).mid(prefix.size())).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

const char* nativePath(const QString& path, QByteArray& holder)
{
    holder = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toUtf8();
    return holder.constData();
}

// Where and why a text is not JSON, by position and kind only. The parser's own message quotes the
// text it last read, and this file may hold a token in clear.
QByteArray jsonErrorWithoutContent(const QByteArray& bytes)
{
    class ErrorFinder final : public nlohmann::json_sax<Json>
    {
    public:
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(Json::number_integer_t) override { return true; }
        bool number_unsigned(Json::number_unsigned_t) override { return true; }
        bool number_float(Json::number_float_t, const Json::string_t&) override { return true; }
        bool string(Json::string_t&) override { return true; }
        bool binary(Json::binary_t&) override { return true; }
        bool start_object(std::size_t) override { return true; }
        bool key(Json::string_t&) override { return true; }
        bool end_object() override { return true; }
        bool start_array(std::size_t) override { return true; }
        bool end_array() override { return true; }
        bool parse_error(std::size_t position, const std::string&, const Json::exception& error) override
        {
            _position = position;
            _id = error.id;
            return false;
        }

        std::size_t _position = 0; // of the offending byte, counted from 1
        int _id = 0;
    };

    ErrorFinder finder;
    Json::sax_parse(bytes.cbegin(), bytes.cend(), &finder);
    if (finder._position > std::size_t(bytes.size()))
        return QByteArrayLiteral("the text ends too early");
    const char* kind = finder._id == 406 ? "a number out of range" : "unexpected or malformed text";
    const qsizetype at = qsizetype(finder._position) - 1;
    const qsizetype lineStart = at > 0 ? bytes.lastIndexOf('\n', at - 1) + 1 : 0;
    const auto line = bytes.first(qMax(at, qsizetype(0))).count('\n') + 1;
    return QByteArray(kind) + " at line " + QByteArray::number(line) + ", column " +
           QByteArray::number(at - lineStart + 1);
}
} // namespace

PreferencesStore::PreferencesStore(QString filePath)
    : _filePath(std::move(filePath))
    , _entries(Json::object())
{
    load();
}

PreferencesStore& PreferencesStore::instance()
{
    if (instanceOverride)
        return *instanceOverride;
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

void PreferencesStore::load()
{
    QByteArray pathText;
    const QFileInfo info(_filePath);
    removeInterruptedSaves(info);
    if (!info.exists())
        return; // first start
    if (!info.isFile()) {
        qWarning("Preferences %s are not a file; starting with empty preferences", nativePath(_filePath, pathText));
        return;
    }
    if (info.size() > limits::kPreferencesBytes) {
        qWarning("Preferences %s are too large to be ours; starting with empty preferences",
                 nativePath(_filePath, pathText));
        _damagedFileOnDisk = true;
        return;
    }
    QFile file(_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Could not read the preferences %s (%s); starting with empty preferences",
                 nativePath(_filePath, pathText), qUtf8Printable(file.errorString()));
        _damagedFileOnDisk = true;
        return;
    }
    const QByteArray bytes = file.read(limits::kPreferencesBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > limits::kPreferencesBytes) {
        qWarning("Could not read the preferences %s (%s); starting with empty preferences",
                 nativePath(_filePath, pathText), qUtf8Printable(file.errorString()));
        _damagedFileOnDisk = true;
        return;
    }
    if (bytes.trimmed().isEmpty())
        return; // an empty file is an empty store: nothing to keep

    // Before any tree is built: copying, printing and freeing a tree recurse as deep as it nests.
    if (!jsonNestingWithin(bytes, limits::kJsonDepth)) {
        qWarning("Preferences %s nest deeper than %d levels; starting with empty preferences",
                 nativePath(_filePath, pathText), limits::kJsonDepth);
        _damagedFileOnDisk = true;
        return;
    }
    Json parsed = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (parsed.is_discarded()) {
        qWarning("Preferences %s are not JSON (%s); starting with empty preferences", nativePath(_filePath, pathText),
                 jsonErrorWithoutContent(bytes).constData());
        _damagedFileOnDisk = true;
        return;
    }
    if (!parsed.is_object()) {
        qWarning("Preferences %s do not hold a JSON object; starting with empty preferences",
                 nativePath(_filePath, pathText));
        _damagedFileOnDisk = true;
        return;
    }
    _entries = std::move(parsed);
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

bool PreferencesStore::remove(const QString& key)
{
    _entries.erase(storedKey(key));
    // Written even when nothing was erased: an earlier failed write may have left the key on disk.
    return writeThrough();
}

void PreferencesStore::setAsideDamagedFile()
{
    // Keep what we could not read for whoever wants to look at it; only the latest copy is kept.
    const QString copy = _filePath + QStringLiteral(".corrupt");
    QFile::remove(copy);
    if (!QFile::rename(_filePath, copy)) {
        QByteArray pathText;
        qWarning("Could not move the unreadable preferences %s aside; they will be replaced",
                 nativePath(_filePath, pathText));
    }
    _damagedFileOnDisk = false;
}

bool PreferencesStore::writeThrough()
{
    if (_damagedFileOnDisk)
        setAsideDamagedFile();

    QByteArray pathText;
    // QSaveFile writes a temporary file and renames it over the old one on commit: a crash at any
    // point leaves the old or the new file, never a torn one.
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Could not save the preferences to %s: %s", nativePath(_filePath, pathText),
                 qUtf8Printable(file.errorString()));
        return false;
    }
    // Owner only, set before the content goes in. A file system without owner rights refuses; the
    // token in the file is sealed either way, so the write goes on.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qWarning("Could not restrict the preferences %s to their owner", nativePath(_filePath, pathText));
    std::string text = _entries.dump(2, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.commit()) {
        qWarning("Could not save the preferences to %s: %s", nativePath(_filePath, pathText),
                 qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace quorix
