#include "state/SignIn.h"

#include "common/Log.h"
#include "hardware/GpuData.h"
#include "service/ApiClient.h"
#include "service/ApiError.h"
#include "state/Continuation.h"
#include "state/PeriodicTimer.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"
#include "storage/TokenProtection.h"

#include <QPointer>

namespace quorix {

SignInError::SignInError(Kind kind, const ApiError& service)
    : std::runtime_error(service.message().toStdString())
    , _kind(kind)
    , _service(service)
{
}

SignInError::SignInError(const ApiError& service)
    : SignInError(Kind::Service, service)
{
}

SignInError SignInError::notSaved()
{
    return SignInError(Kind::NotSaved, ApiError(SignIn::notSavedMessage()));
}

SignInError SignInError::from(const std::exception& error)
{
    if (const auto* signInError = dynamic_cast<const SignInError*>(&error))
        return *signInError;
    if (const auto* apiError = dynamic_cast<const ApiError*>(&error))
        return SignInError(*apiError);
    return SignInError(ApiError(QString::fromUtf8(error.what())));
}

SignIn::SignIn(PreferencesStore& store, DeviceCodeSource deviceCode, Timings timings, QObject* parent)
    : QObject(parent)
    , _store(store)
    , _deviceCode(deviceCode ? std::move(deviceCode) : DeviceCodeSource(&GpuData::fetchMac))
    , _timings(timings)
    , _openToken([](const PreferencesStore& stored, bool* keyPending) { return readStoredToken(stored, keyPending); })
{
}

bool SignIn::restore()
{
    // Whether or not this start uses it, a token must not stay in clear on disk.
    sealPlainStoredToken(_store);
    const bool isLoggedIn = readIsLoggedIn(_store);
    if (!isLoggedIn)
        return false;
    bool keyPending = false;
    std::optional<QString> token = _openToken(_store, &keyPending);
    if (token && token->isEmpty())
        token.reset(); // no credential at all
    ApiClient::setAuthToken(token);
    if (token)
        return true;
    if (!keyPending) {
        // Calls without the token would only be refused: the owner signs in again. Nothing stored is
        // touched, so whatever made it unopenable can still be looked at.
        logLine(QStringLiteral("[SIGN_IN] the stored token cannot be opened"));
        return false;
    }
    if (!_waitingForToken)
        startWaitingForToken();
    return true;
}

void SignIn::startWaitingForToken()
{
    // Auto-login leaves the keyring locked until the owner unlocks it, which may be much later: the
    // token stays where it is, and is opened as soon as its key is handed over.
    logLine(QStringLiteral("[SIGN_IN] the stored token waits for the keyring"));
    _waitingForToken = true;
    _waited = std::chrono::milliseconds(0);
    _retryWait = std::chrono::milliseconds(0);
    if (!_watchingKey) {
        _watchingKey = true;
        watchTokenKey(this, [this] {
            if (_waitingForToken)
                tryStoredToken();
        });
    }
    _keyWait = new QTimer(this);
    _keyWait->setSingleShot(true);
    connect(_keyWait, &QTimer::timeout, this, &SignIn::retryStoredToken);
    scheduleTokenRetry();
}

void SignIn::scheduleTokenRetry()
{
    // Often while an unlock at the start of the session is likely, then more and more rarely: the
    // keyring's own change is heard at once anyway.
    _retryWait = _waited < _timings.keyringPatience
                     ? _timings.keyringRetry
                     : nextBackOff(_retryWait, _timings.keyringRetry, _timings.keyringRetryLongest);
    _waited += _retryWait;
    _keyWait->start(_retryWait);
}

void SignIn::retryStoredToken()
{
    if (tryStoredToken())
        scheduleTokenRetry();
}

bool SignIn::tryStoredToken()
{
    bool keyPending = false;
    std::optional<QString> token = _openToken(_store, &keyPending);
    if (token && token->isEmpty())
        token.reset(); // no credential at all: as unopenable as a damaged one
    if (token) {
        stopWaitingForToken();
        ApiClient::setAuthToken(token);
        logLine(QStringLiteral("[SIGN_IN] the stored token is open"));
        emit tokenRestored();
        return false;
    }
    if (keyPending)
        return true;
    // The keyring answered, and the key is not there: the owner signs in again. Nothing stored is
    // touched.
    stopWaitingForToken();
    logLine(QStringLiteral("[SIGN_IN] the stored token cannot be opened"));
    emit signedOut();
    return false;
}

void SignIn::stopWaitingForToken()
{
    _waitingForToken = false;
    cancelTimer(_keyWait);
}

QFuture<void> SignIn::signIn(const QString& username, const QString& password)
{
    // The caller sees the outcome, failures included; the recording happens as long as this owner
    // exists, whichever screen asked for it.
    QObject* context = continuationContext();
    QPointer<SignIn> self(this);
    return _deviceCode()
        .then(context, [username, password](
                           const QString& deviceCode) { return ApiClient::login(username, password, deviceCode); })
        .unwrap()
        .then(context, [self, username](const std::optional<SignInRecord>& answer) {
            if (!self)
                return;
            // Signed in without a token, every call would go out without credentials: an answer that
            // carries none is a faulty one, and nothing is kept.
            if (!answer || !answer->token || answer->token->isEmpty())
                throw ApiError(tr("The sign-in answer is malformed: it carries no token"));
            self->record(*answer, username);
            emit self->signedIn();
        });
}

void SignIn::record(const SignInRecord& record, const QString& typedUsername)
{
    // The stored sign-in is written in one step: all of its entries reach the file or none does, so a
    // failed write leaves the previous sign-in as it was, in memory and on disk, and the sign-in fails.
    QList<PreferencesStore::Change> changes{
        {prefkeys::isLoggedIn, true},
        {prefkeys::username, record.username.value_or(typedUsername.trimmed())},
    };
    // An id that is no integer ends the recording after the user name, as it always has.
    if (record.userId) {
        changes.append({prefkeys::userId, *record.userId});
        if (const std::optional<QString>& token = record.token) {
            // A token that cannot be protected is not stored (and no older one is left in its place);
            // the sign-in still holds for this run.
            if (const std::optional<QString> sealed = protectToken(*token))
                changes.append({prefkeys::token, *sealed});
            else {
                qWarning("The token could not be protected and is not stored");
                changes.append({prefkeys::token, PreferencesStore::Removal{}});
            }
        }
    }
    if (!_store.setValues(changes))
        throw SignInError::notSaved();
    if (record.token)
        ApiClient::setAuthToken(record.token);
    // A faulty answer of the service: the sign-in fails as a failed call does.
    if (!record.userId)
        throw ApiError(tr("The user id is not an integer: %1").arg(record.userIdAsSent));
}

QString SignIn::notSavedMessage()
{
    return tr("The sign-in could not be saved on this computer, so the earlier one is kept. "
              "Check that the preferences folder can be written, then sign in again.");
}

void SignIn::signOut()
{
    stopWaitingForToken();
    _store.setBool(prefkeys::isLoggedIn, false);
    _store.remove(prefkeys::username);
    emit signedOut();
}

void SignIn::handleTokenExpired(const std::optional<QString>& tokenSent)
{
    // The stored token is still locked: whatever was answered, it was not sent that token.
    if (isWaitingForToken())
        return;
    // Refusing a call that carried no credentials is no verdict on the sign-in.
    if (!tokenSent || tokenSent->isEmpty()) {
        logLine(QStringLiteral("[SIGN_IN] a call without the token was refused; the sign-in is kept"));
        return;
    }
    // A late answer to a request that carried an older token says nothing about the sign-in made since.
    const std::optional<QString>& current = ApiClient::authToken();
    if (current && current != tokenSent)
        return;
    ApiClient::setAuthToken(std::nullopt);
    _store.setBool(prefkeys::isLoggedIn, false);
    _store.remove(prefkeys::username);
    _store.remove(prefkeys::userId);
    _store.remove(prefkeys::token);
    emit signInExpired();
    emit signedOut();
}

} // namespace quorix
