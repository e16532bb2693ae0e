// The preferences file: fuzzed bytes are written as the store's file, the store is loaded and every key
// the program reads is read the way start-up reads it, then one write replaces the file.
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace quorix;

namespace {

std::unique_ptr<QTemporaryDir> home;
QString filePath;

void check(bool condition)
{
    if (!condition)
        std::abort();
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
    {
        QFile file(filePath);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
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
        // The first write sets a damaged file aside and must leave a store that reads back.
        store.setBool(prefkeys::isLoggedIn, false);
    }
    PreferencesStore reread(filePath);
    check(reread.getBool(prefkeys::isLoggedIn) == false);
    QFile::remove(filePath + QStringLiteral(".corrupt"));
    return 0;
}
