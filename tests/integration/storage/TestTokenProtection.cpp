#include "platform/DataProtection.h"
#include "platform/UserFolder.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"
#include "storage/TokenProtection.h"
#include "support/FileBytes.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace quorix;
using namespace quorix::test;

namespace {
// Compared, never printed: QCOMPARE would show the secret on a failure.
const QString sampleToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl");

// A sealed value with its raw bytes changed by `change`.
QString tampered(const QString& sealed, const std::function<void(QByteArray&)>& change)
{
    const qsizetype bodyStart = sealed.indexOf(u':', sealed.indexOf(u':') + 1) + 1;
    QByteArray raw = QByteArray::fromBase64(sealed.mid(bodyStart).toLatin1());
    change(raw);
    return sealed.left(bodyStart) + QString::fromLatin1(raw.toBase64());
}
} // namespace

class TestTokenProtection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // These cases are about the key file: keep any Secret Service of the session out of them.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }

    void init()
    {
        _home = std::make_unique<test::TempHome>();
        QVERIFY(_home->isValid());
        platform::resetProtectionForTesting();
        _store = std::make_unique<PreferencesStore>(_home->path() + QStringLiteral("/preferences.json"));
    }
    void cleanup()
    {
        _store.reset();
        _home.reset();
        platform::resetProtectionForTesting();
    }

    void sealedTokenOpensAgain_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("typical") << sampleToken;
        QTest::newRow("non-ASCII") << QStringLiteral("t\u00f6ken-\u4ee4\u724c-\U0001F511");
        QTest::newRow("long") << QString(4096, u'x');
        QTest::newRow("empty") << QString();
    }
    void sealedTokenOpensAgain()
    {
        QFETCH(QString, token);
        const std::optional<QString> sealed = protectToken(token);
        QVERIFY(sealed);
        QVERIFY(isProtectedToken(*sealed));
        QVERIFY(token.isEmpty() || !sealed->contains(token));
        QVERIFY(unprotectToken(*sealed) == std::optional<QString>(token));
        // A fresh nonce every time.
        QVERIFY(protectToken(token) != sealed);
        // As a new process would: the key is found again, not made anew.
        platform::resetProtectionForTesting();
        QVERIFY(unprotectToken(*sealed) == std::optional<QString>(token));
    }

    void storedTokenNeverLiesInClear()
    {
        QVERIFY(writeStoredToken(*_store, sampleToken));
        const QByteArray onDisk = readAll(_store->filePath());
        QVERIFY(!onDisk.isEmpty());
        QVERIFY(!onDisk.contains(sampleToken.toUtf8()));
        QVERIFY(isProtectedToken(_store->getString(prefkeys::token).value_or(QString())));

        platform::resetProtectionForTesting();
        const PreferencesStore reopened(_store->filePath());
        QVERIFY(readStoredToken(reopened) == std::optional<QString>(sampleToken));
    }

    void plainTokenFromAnEarlierVersionIsUsedAsItIs()
    {
        QVERIFY(_store->setString(prefkeys::token, sampleToken));
        QVERIFY(!isProtectedToken(sampleToken));
        QVERIFY(readStoredToken(*_store) == std::optional<QString>(sampleToken));
        QVERIFY(!readStoredToken(PreferencesStore(_home->path() + QStringLiteral("/none.json"))));
    }

    void plainTokenOfAnEarlierVersionIsSealedInPlace()
    {
        const QString path = _store->filePath();
        QVERIFY(writeAll(path, "{\"quorix.is_logged_in\": true, \"quorix.token\": \"" + sampleToken.toUtf8() + "\"}"));
#ifdef Q_OS_UNIX
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
#endif
        PreferencesStore atStartup(path);
        sealPlainStoredToken(atStartup);
        const QByteArray onDisk = readAll(path);
        QVERIFY(!onDisk.contains(sampleToken.toUtf8()));
        QVERIFY(isProtectedToken(PreferencesStore(path).getString(prefkeys::token).value_or(QString())));
#ifdef Q_OS_UNIX
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
#endif
        // The next start opens it, and finds nothing more to seal.
        platform::resetProtectionForTesting();
        PreferencesStore nextStart(path);
        sealPlainStoredToken(nextStart);
        QVERIFY(readAll(path) == onDisk);
        QVERIFY(readStoredToken(nextStart) == std::optional<QString>(sampleToken));
    }

    void plainTokenThatCannotBeSealedStaysInUse()
    {
#ifndef Q_OS_UNIX
        QSKIP("the system keeps the key");
#else
        const QByteArray content =
            "{\"quorix.is_logged_in\": true, \"quorix.token\": \"" + sampleToken.toUtf8() + "\"}";
        QVERIFY(writeAll(_store->filePath(), content));
        // No folder for the key: a file stands where it should be.
        const QString blocked = _home->path() + QStringLiteral("/blocked");
        QVERIFY(writeAll(blocked, "a file"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked + QStringLiteral("/config")));
        PreferencesStore atStartup(_store->filePath());
        sealPlainStoredToken(atStartup);
        QVERIFY(readAll(_store->filePath()) == content);
        QVERIFY(readStoredToken(atStartup) == std::optional<QString>(sampleToken));
#endif
    }

    void unopenableTokenCountsAsNone_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not base64") << "base64";
        QTest::newRow("nothing after the marker") << "empty";
        QTest::newRow("cut short") << "short";
        QTest::newRow("a flipped bit") << "flip";
        QTest::newRow("unknown key home") << "home";
        QTest::newRow("key file replaced") << "new key";
        QTest::newRow("key file gone") << "no key";
        QTest::newRow("key file damaged") << "bad key";
    }
    void unopenableTokenCountsAsNone()
    {
        QFETCH(QString, damage);
        QVERIFY(writeStoredToken(*_store, sampleToken));
        const QString sealed = _store->getString(prefkeys::token).value_or(QString());
        const QString keyFile = platform::protectionKeyFilePath();
        QString stored = sealed;
        if (damage == u"base64")
            stored = sealed + QStringLiteral("%%");
        else if (damage == u"empty")
            stored = sealed.left(sealed.indexOf(u':', sealed.indexOf(u':') + 1) + 1);
        else if (damage == u"short")
            stored = tampered(sealed, [](QByteArray& raw) { raw.truncate(20); });
        else if (damage == u"flip")
            stored = tampered(sealed, [](QByteArray& raw) { raw[raw.size() - 1] = char(raw.back() ^ 1); });
        else if (damage == u"home")
            stored = tampered(sealed, [](QByteArray& raw) { raw[0] = 'X'; });
#ifdef Q_OS_UNIX
        else if (damage == u"new key")
            QVERIFY(writeAll(keyFile, QByteArray(32, '\x5a')));
        else if (damage == u"no key")
            QVERIFY(QFile::remove(keyFile));
        else if (damage == u"bad key")
            QVERIFY(writeAll(keyFile, QByteArray(31, '\x5a')));
#else
        else
            QSKIP("the system keeps the key");
#endif
        QVERIFY(_store->setString(prefkeys::token, stored));
        platform::resetProtectionForTesting();
        QVERIFY(!readStoredToken(*_store));
        QVERIFY(!unprotectToken(stored));

        // Signing in again seals a token that opens.
        QVERIFY(writeStoredToken(*_store, sampleToken));
        platform::resetProtectionForTesting();
        QVERIFY(readStoredToken(*_store) == std::optional<QString>(sampleToken));
    }

    void keyFileIsForItsOwnerOnly()
    {
#ifndef Q_OS_UNIX
        QSKIP("the system keeps the key");
#else
        const mode_t oldMask = ::umask(0);
        const bool sealed = protectToken(sampleToken).has_value();
        ::umask(oldMask);
        QVERIFY(sealed);
        const QString keyFile = platform::protectionKeyFilePath();
        QCOMPARE(QFileInfo(keyFile).absolutePath(), platform::applicationDataFolder());
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(info.st_size, off_t(32));
        // Kept, not made anew, for the next token; and no temporary file is left beside it.
        const QByteArray key = readAll(keyFile);
        QVERIFY(protectToken(QStringLiteral("other")));
        platform::resetProtectionForTesting();
        QVERIFY(protectToken(QStringLiteral("third")));
        QVERIFY(readAll(keyFile) == key);
        QCOMPARE(QDir(platform::applicationDataFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("token.key")});
#endif
    }

    void tokenThatCannotBeProtectedIsNotStored()
    {
#ifndef Q_OS_UNIX
        QSKIP("the system keeps the key");
#else
        // The store is writable, the folder for the key is not (a file stands where it should be).
        QVERIFY(_store->setString(prefkeys::token, QStringLiteral("token-of-an-earlier-sign-in")));
        const QString blocked = _home->path() + QStringLiteral("/blocked");
        QVERIFY(writeAll(blocked, "a file"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked + QStringLiteral("/config")));
        QVERIFY(!writeStoredToken(*_store, sampleToken));
        QVERIFY(!_store->contains(prefkeys::token));
        QVERIFY(!PreferencesStore(_store->filePath()).contains(prefkeys::token));
        QVERIFY(!readAll(_store->filePath()).contains(sampleToken.toUtf8()));
#endif
    }

    void loggedInFlag_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("absent") << QByteArray("{}") << false;
        QTest::newRow("true") << QByteArray(R"({"quorix.is_logged_in": true})") << true;
        QTest::newRow("false") << QByteArray(R"({"quorix.is_logged_in": false})") << false;
        QTest::newRow("text") << QByteArray(R"({"quorix.is_logged_in": "true"})") << false;
        QTest::newRow("number") << QByteArray(R"({"quorix.is_logged_in": 1})") << false;
        QTest::newRow("without the prefix") << QByteArray(R"({"is_logged_in": true})") << false;
    }
    void loggedInFlag()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, loggedIn);
        const QString path = _home->path() + QStringLiteral("/flag.json");
        QVERIFY(writeAll(path, file));
        QCOMPARE(readIsLoggedIn(PreferencesStore(path)), loggedIn);
    }

private:
    std::unique_ptr<test::TempHome> _home;
    std::unique_ptr<PreferencesStore> _store;
};

QTEST_GUILESS_MAIN(TestTokenProtection)
#include "TestTokenProtection.moc"
