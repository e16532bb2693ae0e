#pragma once

#include "storage/PreferencesStore.h"

#include <QString>

#include <optional>

namespace quorix {

namespace prefkeys {
inline const QString isLoggedIn = QStringLiteral("is_logged_in");
inline const QString username = QStringLiteral("username");
inline const QString userId = QStringLiteral("user_id");
inline const QString token = QStringLiteral("token");
} // namespace prefkeys

// "is_logged_in", absent counting as false.
bool readIsLoggedIn(const PreferencesStore& store);

// The stored token in clear: a protected value is opened (nullopt when it can no longer be opened),
// a plain value from an earlier version is used as it is, no entry gives nullopt. keyPending is set
// when the value could not be opened only because its key is not at hand yet (unprotectToken).
std::optional<QString> readStoredToken(const PreferencesStore& store, bool* keyPending = nullptr);

// Start-up: a plain token left by an earlier version is sealed in place, which also makes the file its
// owner's only. When it cannot be sealed it stays as it is and is still used; a sealed token, or none,
// is left alone.
void sealPlainStoredToken(PreferencesStore& store);

// Stores the token in protected form only; returns false (and stores nothing) when it cannot be protected.
bool writeStoredToken(PreferencesStore& store, const QString& token);

} // namespace quorix
