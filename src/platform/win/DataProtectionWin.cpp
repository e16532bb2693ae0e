#include "platform/DataProtection.h"

#include <QtGlobal>

#include <limits>

#include <windows.h>

#include <wincrypt.h>

namespace quorix::platform {

namespace {
bool blobOf(const QByteArray& bytes, DATA_BLOB& blob)
{
    if (bytes.size() > static_cast<qsizetype>(std::numeric_limits<DWORD>::max()))
        return false;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()));
    return true;
}

QByteArray takeBlob(DATA_BLOB& blob, bool secret)
{
    QByteArray bytes(reinterpret_cast<const char*>(blob.pbData), static_cast<qsizetype>(blob.cbData));
    if (secret)
        SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}
} // namespace

std::optional<QByteArray> protectData(const QByteArray& plain)
{
    DATA_BLOB in{};
    DATA_BLOB out{};
    if (!blobOf(plain, in))
        return std::nullopt;
    // Bound to the current user; never show a prompt.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        qWarning("Could not protect the token (Windows error %lu)", GetLastError());
        return std::nullopt;
    }
    return takeBlob(out, false);
}

std::optional<QByteArray> unprotectData(const QByteArray& sealed, bool* keyPending)
{
    if (keyPending)
        *keyPending = false; // DPAPI's key is the user's own, at hand as soon as the user is signed in
    DATA_BLOB in{};
    DATA_BLOB out{};
    if (!blobOf(sealed, in))
        return std::nullopt;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        qWarning("Could not open the stored token (Windows error %lu)", GetLastError());
        return std::nullopt;
    }
    return takeBlob(out, true);
}

QString protectionKeyFilePath()
{
    return {}; // the system keeps the key
}

void resetProtectionForTesting() {}

void watchKeyStore(QObject*, std::function<void()>)
{
    // DPAPI's key is the user's logon secret: it is at hand whenever the user is signed in.
}

} // namespace quorix::platform
