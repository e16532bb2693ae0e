#pragma once

#include "common/Timings.h"
#include "service/ApiError.h"
#include "service/Records.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

class QTimer;

namespace quorix {

class PreferencesStore;

// Why a sign-in failed, as the login screen tells the cases apart: the service's call failed or was
// refused (Service, with its ApiError), or the service accepted a sign-in this computer could not keep
// (NotSaved: the stored sign-in is as it was before).
class SignInError final : public std::runtime_error
{
public:
    enum class Kind { Service, NotSaved };

    explicit SignInError(const ApiError& service);
    static SignInError notSaved();
    // Any failure of a sign-in: one of these as it is, an ApiError as Service, anything else as a
    // Service failure (Failed) with its what().
    static SignInError from(const std::exception& error);

    Kind kind() const noexcept { return _kind; }
    // The service's error (Service only).
    const ApiError& serviceError() const noexcept { return _service; }
    const QString& message() const noexcept { return _service.message(); }

private:
    SignInError(Kind kind, const ApiError& service);

    Kind _kind;
    ApiError _service;
};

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

    // The stored token in clear, or nothing; keyPending is set when it could not be opened only because
    // its key has not been handed over yet (a keyring locked or slow at start).
    using TokenOpener = std::function<std::optional<QString>(const PreferencesStore& store, bool* keyPending)>;

    explicit SignIn(PreferencesStore& store,
                    DeviceCodeSource deviceCode = {},
                    Timings timings = {},
                    QObject* parent = nullptr);

    // Start-up: a plain token of an earlier version is sealed in place; then "is_logged_in", and when it
    // is true the stored token into authToken. Returns whether the owner is signed in: the flag, unless
    // the token cannot be opened at all (damaged, its key gone, none stored), which makes it false with
    // nothing stored changed. A token whose key the keyring has not handed over yet (locked, slow) is
    // kept and the sign-in holds: it is opened again every timings.keyringRetry for keyringPatience,
    // then at waits doubling up to keyringRetryLongest, and at once whenever the keyring changes
    // (watchTokenKey), for as long as it takes; tokenRestored() follows when it opens. Should it turn
    // out not to open at all, signedOut() follows, nothing stored changed.
    bool restore();
    // Between restore() and the token's opening: the stored sign-in holds, but its token is not at hand
    // yet, and no call that needs it may go out.
    bool isWaitingForToken() const { return _waitingForToken; }

    // Tests: how the stored token is opened (readStoredToken by default).
    void setTokenOpenerForTesting(TokenOpener opener) { _openToken = std::move(opener); }

    // Signs in with the texts as typed (without their surrounding white space): the device code, the
    // service's sign-in, then the recording; signedIn() follows a success. Fails with ApiError (Refused
    // with the service's message, or Failed: an answer whose user id is no integer, or that carries no
    // non-empty token, among them), or with
    // SignInError of kind NotSaved when the recording could not be written.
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
    // since the call went out: that sign-in stays. A call that carried no token says nothing about the
    // sign-in, and nothing changes; nor while the stored token waits for its key.
    void handleTokenExpired(const std::optional<QString>& tokenSent);

signals:
    void signedIn();
    void signedOut();
    // The service ended the sign-in (handleTokenExpired); signedOut() follows at once.
    void signInExpired();
    // The stored token, locked at start-up, has been opened and is now authToken.
    void tokenRestored();

private:
    // The recording of a successful sign-in: its store entries written in one step, then authToken.
    // Throws SignInError (NotSaved) when the entries could not be written (nothing changed), and ApiError
    // (Failed) when the id is no integer, after the entries before it were written.
    void record(const SignInRecord& record, const QString& typedUsername);

    void startWaitingForToken();
    // The timer's try at the stored token whose key was not at hand; the next one is scheduled while
    // the key is still pending.
    void retryStoredToken();
    // One try; true while the key is still pending.
    bool tryStoredToken();
    void scheduleTokenRetry();
    void stopWaitingForToken();

    PreferencesStore& _store;
    DeviceCodeSource _deviceCode;
    Timings _timings;
    TokenOpener _openToken;
    bool _waitingForToken = false;
    bool _watchingKey = false;
    QTimer* _keyWait = nullptr;
    std::chrono::milliseconds _waited{0};
    std::chrono::milliseconds _retryWait{0};
};

} // namespace quorix
