#pragma once

#include "service/Records.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quorix {

class PreferencesStore;

// The one owner of signing in and out: the stored sign-in read at start-up, a sign-in recorded,
// a sign-out, and a token the service no longer accepts. It holds no screen and navigates nowhere:
// the shell follows signedIn() and signedOut().
class SignIn final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignIn)
public:
    // The device code of a sign-in: the MAC address as the probe reads it.
    using DeviceCodeSource = std::function<QFuture<QString>()>;

    explicit SignIn(PreferencesStore& store, DeviceCodeSource deviceCode = {}, QObject* parent = nullptr);

    // Start-up: a plain token of an earlier version is sealed in place; then "is_logged_in", and when it
    // is true the stored token into authToken. Returns the flag.
    bool restore();

    // Signs in with the texts as typed (without their surrounding white space): the device code, the
    // service's sign-in, then the recording; signedIn() follows a success. Fails with ApiError:
    // Refused with the service's message, or Failed.
    QFuture<void> signIn(const QString& username, const QString& password);

    // The message of a sign-in the service accepted but this computer could not keep: the stored
    // sign-in is then as it was before, and signedIn() does not follow.
    static QString notSavedMessage();

    // Sign-out: "is_logged_in" false and "username" removed; the user id, the token and authToken stay
    // until the next sign-in replaces them. signedOut() follows.
    void signOut();

    // The service answered 401 to a call that carried tokenSent: authToken is cleared and the stored
    // sign-in with it ("is_logged_in" false; "username", "user_id", "token" removed, in that order),
    // then signedOut(). Runs again for every such answer, unless a different token has been signed in
    // since the call went out: that sign-in stays.
    void handleTokenExpired(const std::optional<QString>& tokenSent);

signals:
    void signedIn();
    void signedOut();

private:
    // The recording of a successful sign-in: its store entries written in one step, then authToken.
    // Throws ApiError when the entries could not be written (nothing changed) or the id is no integer.
    void record(const SignInRecord& record, const QString& typedUsername);

    PreferencesStore& _store;
    DeviceCodeSource _deviceCode;
};

} // namespace quorix
