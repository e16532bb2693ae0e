#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace quorix::platform {

// The platform's per-user protection for a secret at rest.
// Windows: DPAPI bound to the current user. Unix: libsodium secretbox with a random key kept in the
// Secret Service, or in a 0600 key file beside the preferences when no Secret Service answers in time.
// Both return nullopt on any failure (a damaged value, another user's or machine's value, no key).
// When unprotectData fails only because the value's key is kept by a keyring that has not handed it
// over yet (locked, its unlock prompt dismissed, or slow at the start of the session), it sets
// *keyPending: asking again later may open it, and asking again never waits (Unix: the 2-second wait
// happens once per process).
std::optional<QByteArray> protectData(const QByteArray& plain);
std::optional<QByteArray> unprotectData(const QByteArray& sealed, bool* keyPending = nullptr);

// Calls onChange on context's thread whenever a key that was pending may be at hand now: Unix, the
// Secret Service's collections changed (one was unlocked, say), it appeared on the bus, or an answer
// it owed has come; a burst of these is one call. Watching never waits on the keyring. Nothing is
// ever pending on Windows, where onChange is never called. Ends with context.
void watchKeyStore(QObject* context, std::function<void()> onChange);

// The fallback key file (Unix); empty where the system keeps the key itself.
QString protectionKeyFilePath();

// Forgets the key and the Secret Service verdict cached for the process, as a new process would.
void resetProtectionForTesting();

} // namespace quorix::platform
