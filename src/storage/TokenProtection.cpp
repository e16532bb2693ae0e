/*
 * Turns a token into marked, sealed text that fits in a JSON string, and back. The marker alone
 * decides the way back: text without it is returned as it is, while marked text must pass base64
 * decoding, the platform's unsealing and a UTF-8 check in turn. Only the unsealing step can report
 * a key that is still pending; the other failures are final for that value.
 */
#include "storage/TokenProtection.h"

#include "platform/DataProtection.h"

#include <QStringDecoder>

namespace quorix {

namespace {
// Chosen so that no token the service hands out can be mistaken for a protected value.
const QString marker = QStringLiteral("quorix-sealed:v1:");
} // namespace

bool isProtectedToken(const QString& stored)
{
    return stored.startsWith(marker);
}

std::optional<QString> protectToken(const QString& token)
{
    const std::optional<QByteArray> sealed = platform::protectData(token.toUtf8());
    if (!sealed)
        return std::nullopt;
    return marker + QString::fromLatin1(sealed->toBase64());
}

std::optional<QString> unprotectToken(const QString& stored, bool* keyPending)
{
    if (keyPending)
        *keyPending = false;
    if (!isProtectedToken(stored))
        return stored; // a plain token from an earlier version
    // Without the abort flag, Qt skips invalid characters and would pass altered bytes on to the
    // unsealing.
    const auto decoded =
        QByteArray::fromBase64Encoding(QStringView(stored).mid(marker.size()).toLatin1(),
                                       QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        qWarning("The stored token is damaged");
        return std::nullopt;
    }
    bool pending = false;
    const std::optional<QByteArray> plain = platform::unprotectData(*decoded, &pending);
    if (!plain) {
        if (keyPending)
            *keyPending = pending;
        if (pending)
            qWarning("The stored token waits for its key");
        else
            qWarning("The stored token can no longer be opened");
        return std::nullopt;
    }
    // Stateless makes a character cut off at the end count as an error rather than wait for more
    // input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's result is lazy: storing it in a QString runs the decoding, which hasError()
    // below depends on.
    QString token = utf8(*plain);
    if (utf8.hasError())
        return std::nullopt;
    return token;
}

void watchTokenKey(QObject* context, std::function<void()> onChange)
{
    platform::watchKeyStore(context, std::move(onChange));
}

} // namespace quorix
