// The stored token's protection on Windows is the system's DPAPI for the current user: what the program
// seals, the system opens, and the reverse; anything damaged opens to nothing, and a stored sign-in
// whose token no longer opens starts signed in without a token.
#include "platform/DataProtection.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"
#include "storage/TokenProtection.h"

#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <wincrypt.h>

#include <functional>
#include <optional>

using namespace quorix;

namespace {
// Compared, never printed: a failing QCOMPARE would show the secret.
const QString sampleToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl");

// A stored protected token is the storage's marker, ending in a colon, then base64 of the sealed bytes.
struct StoredParts
{
    QString marker;
    QByteArray sealed;
};

StoredParts split(const QString& stored)
{
    const qsizetype cut = stored.lastIndexOf(u':') + 1;
    return {stored.left(cut), QByteArray::fromBase64(stored.mid(cut).toLatin1())};
}

DATA_BLOB blobOf(const QByteArray& bytes)
{
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()))};
}

// The system's own calls, without the program's code in between.
std::optional<QByteArray> systemSeal(const QByteArray& plain)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray sealed(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return sealed;
}

std::optional<QByteArray> systemOpen(const QByteArray& sealed)
{
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    QByteArray plain(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return plain;
}

using Damage = std::function<void(QByteArray&)>;
} // namespace

Q_DECLARE_METATYPE(Damage)

class TestWinDataProtection : public QObject
{
    Q_OBJECT
private slots:
    void sealsWithTheSystemsUserProtection_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("token") << sampleToken.toUtf8();
        QTest::newRow("UTF-8") << QStringLiteral("t\u00f6ken-\u4ee4\u724c-\U0001F511").toUtf8();
        QTest::newRow("zero bytes inside") << QByteArray("a\0b\0c", 5);
        QTest::newRow("64 KiB") << QByteArray(64 * 1024, 'k');
    }
    void sealsWithTheSystemsUserProtection()
    {
        QFETCH(QByteArray, plain);
        const std::optional<QByteArray> sealed = platform::protectData(plain);
        QVERIFY(sealed);
        QVERIFY(!sealed->contains(plain));

        // The program's value is a plain DPAPI value the system opens, and the other way round.
        QVERIFY(systemOpen(*sealed) == plain);
        const std::optional<QByteArray> bySystem = systemSeal(plain);
        QVERIFY(bySystem);
        QVERIFY(platform::unprotectData(*bySystem) == plain);
    }

    void damagedValuesOpenToNothing_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::newRow("last byte flipped") << Damage([](QByteArray& b) { b[b.size() - 1] = char(b.back() ^ 0x01); });
        QTest::newRow("middle byte flipped")
            << Damage([](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x80); });
        QTest::newRow("cut short") << Damage([](QByteArray& b) { b.chop(b.size() / 3); });
        QTest::newRow("empty") << Damage([](QByteArray& b) { b.clear(); });
        QTest::newRow("not DPAPI at all") << Damage([](QByteArray& b) { b = QByteArray(b.size(), 'x'); });
    }
    void damagedValuesOpenToNothing()
    {
        QFETCH(Damage, damage);
        const std::optional<QString> stored = protectToken(sampleToken);
        QVERIFY(stored);
        StoredParts parts = split(*stored);
        QVERIFY(platform::unprotectData(parts.sealed) == sampleToken.toUtf8());
        damage(parts.sealed);
        QVERIFY(!platform::unprotectData(parts.sealed));

        const QString damaged = parts.marker + QString::fromLatin1(parts.sealed.toBase64());
        QVERIFY(isProtectedToken(damaged));
        QVERIFY(!unprotectToken(damaged));
    }

    // Start-up reads the token through the store: a sealed value opens, a damaged one counts as no token
    // and a plain value from an earlier version is used as it is.
    void storedTokenAsStartUpReadsIt()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        PreferencesStore store(home.filePath(QStringLiteral("preferences.json")));
        QVERIFY(writeStoredToken(store, sampleToken));
        const std::optional<QString> stored = store.getString(prefkeys::token);
        QVERIFY(stored && isProtectedToken(*stored) && !stored->contains(sampleToken));
        QVERIFY(readStoredToken(store) == sampleToken);

        // Re-read from disk, as the next start does.
        PreferencesStore reopened(store.filePath());
        QVERIFY(readStoredToken(reopened) == sampleToken);

        StoredParts parts = split(*stored);
        parts.sealed[parts.sealed.size() / 2] = char(parts.sealed[parts.sealed.size() / 2] ^ 0x55);
        QVERIFY(reopened.setString(prefkeys::token, parts.marker + QString::fromLatin1(parts.sealed.toBase64())));
        QVERIFY(!readStoredToken(reopened));

        QVERIFY(reopened.setString(prefkeys::token, QStringLiteral("plain-token-from-before")));
        QVERIFY(readStoredToken(reopened) == QStringLiteral("plain-token-from-before"));
    }
};

QTEST_GUILESS_MAIN(TestWinDataProtection)
#include "TestWinDataProtection.moc"
