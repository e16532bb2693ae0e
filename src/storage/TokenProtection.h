#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace quorix {

// Text form of a protected token: a fixed marker followed by base64 of the platform-sealed bytes.
// Anything without the marker is a plain token written by an earlier version.
bool isProtectedToken(const QString& stored);
std::optional<QString> protectToken(const QString& token);
// nullopt when the value carries the marker but cannot be opened; plain values come back unchanged.
// keyPending as for platform::unprotectData: the key is not at hand yet, ask again later.
std::optional<QString> unprotectToken(const QString& stored, bool* keyPending = nullptr);
// onChange runs on context's thread whenever a pending key may have come within reach: the moment to
// call unprotectToken again (platform::watchKeyStore).
void watchTokenKey(QObject* context, std::function<void()> onChange);

} // namespace quorix
