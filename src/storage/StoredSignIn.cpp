/*
 * Moves the sign-in flag and token between the preferences store and their callers, with the token
 * sealed on the way in and opened on the way out. A plain token is still readable, and
 * sealPlainStoredToken() replaces it with its sealed form.
 */
#include "storage/StoredSignIn.h"

#include "storage/TokenProtection.h"

namespace quorix {

bool readIsLoggedIn(const PreferencesStore& store)
{
    return store.getBool(prefkeys::isLoggedIn).value_or(false);
}

std::optional<QString> readStoredToken(const PreferencesStore& store, bool* keyPending)
{
    // Cleared before the early return below, which does not reach unprotectToken().
    if (keyPending)
        *keyPending = false;
    const std::optional<QString> stored = store.getString(prefkeys::token);
    if (!stored)
        return std::nullopt;
    return unprotectToken(*stored, keyPending);
}

void sealPlainStoredToken(PreferencesStore& store)
{
    const std::optional<QString> stored = store.getString(prefkeys::token);
    if (!stored || isProtectedToken(*stored))
        return;
    const std::optional<QString> sealed = protectToken(*stored);
    if (!sealed) {
        qWarning("The token of an earlier version could not be protected and stays as it is");
        return;
    }
    store.setString(prefkeys::token, *sealed);
}

bool writeStoredToken(PreferencesStore& store, const QString& token)
{
    const std::optional<QString> sealed = protectToken(token);
    if (!sealed) {
        // A token from an earlier sign-in must not stand in for the one that could not be kept.
        if (store.contains(prefkeys::token))
            store.remove(prefkeys::token);
        qWarning("The token could not be protected and is not stored");
        return false;
    }
    // False here means that the file write failed; memory holds the new sealed token all the same.
    return store.setString(prefkeys::token, *sealed);
}

} // namespace quorix
