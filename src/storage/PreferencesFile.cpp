#include "storage/PreferencesFile.h"

#include "common/JsonDepth.h"
#include "common/Limits.h"
#include "storage/BoundedRead.h"
#include "storage/ReplacementFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iomanip>
#include <optional>
#include <ostream>
#include <streambuf>
#include <utility>

namespace quorix {

namespace {
// A save's temporary file is "<file>.quorix-save-XXXXXX": a name no other program or person gives a
// file, so reading can remove the leftovers of an interrupted save and nothing else.
const QString saveInfix = QStringLiteral(".quorix-save-");

// A damaged file larger than this is replaced without a copy: reading it through to leave out its token
// would hold up the write for too long, and no file of ours comes near it.
constexpr qint64 kSetAsideBytes = 64 * 1024 * 1024;

// The text of a top-level object without its members nested deeper than maxDepth (the object counting
// as one level), or nullopt when it is not an object whose members can be told apart this way. One pass
// like jsonNestingWithin; the parser then reads what is left, which nests no deeper than the bound.
std::optional<QByteArray> withoutDeepMembers(const QByteArray& bytes, int maxDepth, int& dropped)
{
    dropped = 0;
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r'))
            ++i;
    };
    // Past a string that starts at i; false when it does not end.
    const auto skipString = [&] {
        for (++i; i < size; ++i) {
            if (bytes[i] == '\\')
                ++i;
            else if (bytes[i] == '"')
                return ++i, true;
        }
        return false;
    };
    skipSpace();
    if (i >= size || bytes[i] != '{')
        return std::nullopt;
    QByteArray kept = "{";
    ++i;
    bool first = true;
    for (;;) {
        skipSpace();
        if (i < size && bytes[i] == '}')
            break;
        const qsizetype memberStart = i;
        if (i >= size || bytes[i] != '"' || !skipString())
            return std::nullopt;
        skipSpace();
        if (i >= size || bytes[i] != ':')
            return std::nullopt;
        ++i;
        // The value: up to the comma or brace at the object's own level.
        int depth = 0;
        int deepest = 0;
        while (i < size) {
            const char c = bytes[i];
            if (c == '"') {
                if (!skipString())
                    return std::nullopt;
                continue;
            }
            if (c == '[' || c == '{') {
                deepest = qMax(deepest, ++depth);
            } else if (c == ']' || c == '}') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
            ++i;
        }
        if (i >= size || depth != 0)
            return std::nullopt;
        if (deepest + 1 > maxDepth) {
            ++dropped;
        } else {
            if (!first)
                kept += ',';
            kept += bytes.sliced(memberStart, i - memberStart);
            first = false;
        }
        if (bytes[i] == ',')
            ++i;
    }
    kept += bytes.sliced(i);
    return kept;
}

// Copies a file set aside with the value of the store's token entry emptied: a token an older version
// kept in clear must not outlive the file in a copy nobody looks after. The file need not be JSON; the
// entry is found as the key's text followed by a colon and a string. False when the copy fails.
bool copyWithoutToken(QFile& from, QIODevice& to)
{
    static const QByteArray key = '"' + QByteArray(PreferencesFile::kKeyPrefix) + "token\"";
    enum class State { Outside, AfterKey, AfterColon, InValue };
    State state = State::Outside;
    qsizetype matched = 0; // characters of key seen so far
    bool escaped = false;
    QByteArray chunk;
    while (!(chunk = from.read(1024 * 1024)).isEmpty()) {
        QByteArray out;
        out.reserve(chunk.size());
        for (const char c : std::as_const(chunk)) {
            switch (state) {
            case State::Outside:
                matched = c == key[matched] ? matched + 1 : (c == '"' ? 1 : 0);
                if (matched == key.size()) {
                    state = State::AfterKey;
                    matched = 0;
                }
                break;
            case State::AfterKey:
            case State::AfterColon:
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                    break;
                if (state == State::AfterKey && c == ':')
                    state = State::AfterColon;
                else if (state == State::AfterColon && c == '"')
                    state = State::InValue;
                else
                    state = State::Outside, matched = c == '"' ? 1 : 0;
                break;
            case State::InValue:
                if (escaped) {
                    escaped = false;
                    continue;
                }
                if (c == '\\') {
                    escaped = true;
                    continue;
                }
                if (c != '"')
                    continue; // the token's character: left out
                state = State::Outside;
                break;
            }
            out += c;
        }
        if (to.write(out) != out.size())
            return false;
    }
    return from.error() == QFileDevice::NoError;
}

// The file a path names, through any symbolic links: a store kept behind a link (in a folder of the
// user's own settings, say) is written where the link points, and the link stays.
QString linkTarget(const QString& path)
{
    QString resolved = path;
    for (int hop = 0; hop < 16; ++hop) { // links that loop end here, and the path itself is written
        const QFileInfo info(resolved);
        if (!info.isSymbolicLink())
            return resolved;
        resolved = info.symLinkTarget();
    }
    return path;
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
    // The parser takes a zero byte for the end of the text and may find nothing wrong before it; JSON has
    // no raw zero byte anywhere, so the first one is where the text stops being JSON.
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0 && finder._position == 0)
        finder._position = std::size_t(zero) + 1;
    if (finder._position > std::size_t(bytes.size()))
        return QByteArrayLiteral("the text ends too early");
    const char* kind = finder._id == 406 ? "a number out of range" : "unexpected or malformed text";
    const qsizetype at = qsizetype(finder._position) - 1;
    const qsizetype lineStart = at > 0 ? bytes.lastIndexOf('\n', at - 1) + 1 : 0;
    const auto line = bytes.first(qMax(at, qsizetype(0))).count('\n') + 1;
    return QByteArray(kind) + " at line " + QByteArray::number(line) + ", column " +
           QByteArray::number(at - lineStart + 1);
}

// Keeps the text up to a bound and only counts past it: the indented form of a deeply nested member can
// be many times the size of the file it came from, and is never built whole.
class BoundedText final : public std::streambuf
{
public:
    explicit BoundedText(std::size_t bound)
        : _bound(bound)
    {
    }

    bool fits() const { return _size <= _bound; }
    std::string take() { return std::move(_text); }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char character = traits_type::to_char_type(c);
        xsputn(&character, 1);
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize length) override
    {
        _size += std::size_t(length);
        if (_size <= _bound)
            _text.append(text, std::size_t(length));
        return length; // past the bound too, so the stream never turns bad half way
    }

private:
    std::size_t _bound;
    std::size_t _size = 0;
    std::string _text;
};

std::optional<std::string> textWithin(const Json& entries, bool indented)
{
    constexpr auto bound = std::size_t(limits::kPreferencesBytes) - 1; // and the final newline
    BoundedText output(bound);
    std::ostream stream(&output);
    try {
        // The stream's width is the indentation, as for Json::dump; texts stay UTF-8, not \u escapes.
        if (indented)
            stream << std::setw(2);
        stream << entries;
    } catch (const Json::type_error&) {
        // Text that is not UTF-8: nothing the store reads or is given holds any, so nothing to write.
        return std::nullopt;
    }
    if (!output.fits())
        return std::nullopt;
    std::string text = output.take();
    text += '\n';
    return text;
}

// The file's text: indented for whoever opens the file, compact when only that fits, nullopt when the
// store could not read it back.
std::optional<std::string> fileText(const Json& entries)
{
    if (auto text = textWithin(entries, true))
        return text;
    return textWithin(entries, false);
}

// The entries the store itself writes: its own keys with a boolean, integer or text value. Written
// compact they take no more room than the text they were read from, so a file the store read always
// has room for them.
Json ownEntries(const Json& entries)
{
    Json own = Json::object();
    for (const auto& [key, value] : entries.items()) {
        if (key.starts_with(PreferencesFile::kKeyPrefix) &&
            (value.is_boolean() || value.is_number_integer() || value.is_string()))
            own[key] = value;
    }
    return own;
}
} // namespace

PreferencesFile::PreferencesFile(QString path)
    : _path(std::move(path))
{
}

Json PreferencesFile::read()
{
    QByteArray pathText;
    const QFileInfo info(_path);
    ReplacementFile::removeLeftovers(linkTarget(_path), saveInfix);
    if (!info.exists())
        return Json::object(); // first start
    if (!info.isFile()) {
        qWarning("Preferences %s are not a file; starting with empty preferences", nativePath(_path, pathText));
        return Json::object();
    }
    if (info.size() > limits::kPreferencesBytes) {
        qWarning("Preferences %s are too large to be ours; starting with empty preferences",
                 nativePath(_path, pathText));
        _damagedOnDisk = true;
        return Json::object();
    }
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Could not read the preferences %s (%s); starting with empty preferences", nativePath(_path, pathText),
                 qUtf8Printable(file.errorString()));
        _damagedOnDisk = true;
        return Json::object();
    }
    const QByteArray bytes = readAtMost(file, limits::kPreferencesBytes);
    if (file.error() != QFileDevice::NoError || bytes.size() > limits::kPreferencesBytes) {
        qWarning("Could not read the preferences %s (%s); starting with empty preferences", nativePath(_path, pathText),
                 qUtf8Printable(file.errorString()));
        _damagedOnDisk = true;
        return Json::object();
    }
    if (bytes.trimmed().isEmpty())
        return Json::object(); // an empty file is an empty store: nothing to keep

    // Before any tree is built: copying, printing and freeing a tree recurse as deep as it nests. A
    // member nested past the bound costs only itself: the rest is read, and the file goes aside (with
    // that member) on the next write.
    QByteArray text = bytes;
    if (!jsonNestingWithin(bytes, limits::kJsonDepth)) {
        int dropped = 0;
        const std::optional<QByteArray> rest = withoutDeepMembers(bytes, limits::kJsonDepth, dropped);
        if (!rest || dropped == 0 || !jsonNestingWithin(*rest, limits::kJsonDepth)) {
            qWarning("Preferences %s nest deeper than %d levels; starting with empty preferences",
                     nativePath(_path, pathText), limits::kJsonDepth);
            _damagedOnDisk = true;
            return Json::object();
        }
        qWarning("Preferences %s hold %d member(s) nested deeper than %d levels; they are left out and set aside",
                 nativePath(_path, pathText), dropped, limits::kJsonDepth);
        text = *rest;
    }
    // A zero byte would end the parser's input early: "{...}\0junk" would read as "{...}".
    Json parsed =
        text.contains('\0') ? Json(Json::value_t::discarded) : Json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (parsed.is_discarded()) {
        qWarning("Preferences %s are not JSON (%s); starting with empty preferences", nativePath(_path, pathText),
                 jsonErrorWithoutContent(bytes).constData());
        _damagedOnDisk = true;
        return Json::object();
    }
    if (!parsed.is_object()) {
        qWarning("Preferences %s do not hold a JSON object; starting with empty preferences",
                 nativePath(_path, pathText));
        _damagedOnDisk = true;
        return Json::object();
    }
    // Left out members wait for the next write, which sets the whole file aside with them.
    _damagedOnDisk = text.size() != bytes.size();
    return parsed;
}

bool PreferencesFile::write(Json& entries)
{
    QByteArray pathText;
    std::optional<std::string> text = fileText(entries);
    if (!text) {
        Json own = ownEntries(entries);
        text = fileText(own);
        if (!text) {
            // Only a value of our own can take the store past the bound; the file keeps what it had.
            qWarning("Could not save the preferences to %s: they would be larger than %lld bytes",
                     nativePath(_path, pathText), limits::kPreferencesBytes);
            return false;
        }
        // Members the store did not write no longer fit beside its own entries: they go aside with the
        // file that holds them, as an unreadable file does, and the store goes on with its own.
        qWarning("Preferences %s hold more than fits in %lld bytes; what is not the store's own is set aside",
                 nativePath(_path, pathText), limits::kPreferencesBytes);
        entries = std::move(own);
        _damagedOnDisk = QFileInfo(_path).isFile();
    }
    return save(*text);
}

bool PreferencesFile::save(const std::string& text)
{
    QByteArray pathText;
    const QString target = linkTarget(_path);
    ReplacementFile file(target, saveInfix);
    QString error;
    if (!file.open(error)) {
        qWarning("Could not save the preferences to %s: %s", nativePath(_path, pathText), qUtf8Printable(error));
        return false;
    }
    // A file system without owner rights refuses; the token in the file is sealed either way, so the
    // write goes on.
    if (!file.isOwnerOnly())
        qWarning("Could not restrict the preferences %s to their owner", nativePath(_path, pathText));
    if (!file.write(QByteArrayView(text.data(), qsizetype(text.size())), error) || !file.close(error)) {
        qWarning("Could not save the preferences to %s: %s", nativePath(_path, pathText), qUtf8Printable(error));
        return false;
    }
    // A file we could not read goes aside only now that its successor is written: a save that fails
    // leaves it where it was. A copy is kept of a file we can read; one we cannot is moved.
    const QString setAside = _damagedOnDisk ? setAsideDamagedFile(target) : QString();
    if (!file.commit(error)) {
        qWarning("Could not save the preferences to %s: %s", nativePath(_path, pathText), qUtf8Printable(error));
        if (!setAside.isEmpty() && !QFile::exists(target))
            QFile::rename(setAside, target);
        return false;
    }
    _damagedOnDisk = false;
    return true;
}

QString PreferencesFile::setAsideDamagedFile(const QString& target)
{
    // Keep what we could not read for whoever wants to look at it; only the latest copy is kept. It is
    // for its owner only, and holds no token: an older version's token in clear is left out of it.
    QByteArray pathText;
    const QString copy = target + QStringLiteral(".corrupt");
    QFile original(target);
    if (!original.open(QIODevice::ReadOnly)) {
        // Not even we can read it, so neither can the copy be read by anyone else: it is moved as it is.
        QFile::remove(copy);
        if (!QFile::rename(target, copy)) {
            qWarning("Could not move the unreadable preferences %s aside; they will be replaced",
                     nativePath(target, pathText));
            return {};
        }
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return copy;
    }
    if (original.size() > kSetAsideBytes) {
        qWarning("The damaged preferences %s are too large to keep a copy of; they will be replaced",
                 nativePath(target, pathText));
        return {};
    }
    ReplacementFile written(copy, QStringLiteral("."));
    QString error;
    if (!written.open(error) || !written.isOwnerOnly() || !copyWithoutToken(original, written.device()) ||
        !written.close(error)) {
        qWarning("Could not keep a copy of the damaged preferences %s; they will be replaced",
                 nativePath(target, pathText));
        return {};
    }
    original.close();
    if (!written.commit(error)) {
        qWarning("Could not keep a copy of the damaged preferences %s (%s); they will be replaced",
                 nativePath(target, pathText), qUtf8Printable(error));
        return {};
    }
    return copy;
}

} // namespace quorix
