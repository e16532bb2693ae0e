// The preferences file: fuzzed bytes are written as the store's file, the store is loaded and every key
// the program reads is read the way start-up reads it, then one write replaces the file.
//
// The input is the file as it is, unless its first byte is 0x01: then it is a recipe for a file near
// the size bound, which no repository seed should be:
//   byte 1      s: the file is about kPreferencesBytes + (s - 128) * 8 bytes (1 KiB below to 1 KiB above)
//   the rest    head, 0x00, unit, 0x00, tail: the file is head + unit repeated + tail, as many units as
//               bring it closest to that size without passing it
#include "FuzzSupport.h"

#include "common/Limits.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

using namespace quorix;
using quorix::fuzz::check;

namespace {

std::unique_ptr<QTemporaryDir> home;
QString filePath;

QByteArray fileFrom(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size < 2 || data[0] != 0x01)
        return input;
    const qint64 target = limits::kPreferencesBytes + (qint64(data[1]) - 128) * 8;
    const QList<QByteArray> parts = input.mid(2).split('\0');
    const QByteArray head = parts.value(0);
    const QByteArray unit = parts.value(1);
    const QByteArray tail = parts.mid(2).join('\0');
    const qint64 room = target - head.size() - tail.size();
    const qsizetype count = unit.isEmpty() || room <= 0 ? 0 : qsizetype(room / unit.size());
    return head + unit.repeated(count) + tail;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// What the program keeps of its own: each key read as bool, integer and text.
using Values = std::array<std::tuple<std::optional<bool>, std::optional<qint64>, std::optional<QString>>, 3>;

Values ownValues(const PreferencesStore& store)
{
    Values values;
    int i = 0;
    for (const QString& key : {prefkeys::username, prefkeys::userId, prefkeys::token})
        values[i++] = {store.getBool(key), store.getInt(key), store.getString(key)};
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    home = std::make_unique<QTemporaryDir>();
    // The token key comes from the key file in this throw-away home, never from a keyring.
    qputenv("HOME", QFile::encodeName(home->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->path() + QStringLiteral("/data")));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    filePath = home->filePath(QStringLiteral("preferences.json"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fileFrom(data, size);
    const QString asidePath = filePath + QStringLiteral(".corrupt");
    QFile::remove(asidePath);
    {
        QFile file(filePath);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(bytes) == bytes.size());
    }

    bool written = false;
    Values before;
    {
        PreferencesStore store(filePath);
        for (const QString& key : {prefkeys::isLoggedIn, prefkeys::username, prefkeys::userId, prefkeys::token}) {
            (void)store.contains(key);
            (void)store.getBool(key);
            (void)store.getInt(key);
            (void)store.getString(key);
        }
        (void)readIsLoggedIn(store);
        (void)readStoredToken(store);
        before = ownValues(store);
        written = store.setBool(prefkeys::isLoggedIn, false);
    }

    // A file the store read leaves room for its own entries and one more: only a file within a few
    // bytes of the bound can refuse the write (a larger one is not read, so it refuses nothing).
    if (bytes.size() <= limits::kPreferencesBytes - 64 || bytes.size() > limits::kPreferencesBytes)
        check(written);
    if (!written) {
        check(contentOf(filePath) == bytes); // the file keeps what it had
        return 0;
    }

    // The store never writes a file it would not read, and the write keeps its own entries.
    check(QFileInfo(filePath).size() <= limits::kPreferencesBytes);
    PreferencesStore reread(filePath);
    check(reread.getBool(prefkeys::isLoggedIn) == false);
    check(ownValues(reread) == before);

    // A file that held anything but an object within the bounds (or blank space) goes aside whole
    // rather than being overwritten; what goes aside is the file as it was, but for the value of a
    // token entry, which is left out.
    const fuzz::JsonShape shape = fuzz::jsonShape(bytes);
    const bool readable = bytes.trimmed().isEmpty() || (bytes.size() <= limits::kPreferencesBytes && shape.valid &&
                                                        shape.object && shape.depth <= limits::kJsonDepth);
    if (!readable)
        check(QFile::exists(asidePath));
    if (QFile::exists(asidePath)) {
        const QByteArray aside = contentOf(asidePath);
        if (!bytes.contains("\"quorix.token\""))
            check(aside == bytes);
        else
            check(aside.size() <= bytes.size());
    }
    return 0;
}
