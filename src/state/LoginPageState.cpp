/*
 * Runs one sign-in at a time for the login screen and reports its outcome through signals. login()
 * checks the texts, raises the busy flag and hands over to SignIn; a failure becomes one notice,
 * while a success has no handler here and only lowers the flag. The busy flag and the password
 * mask each announce a new value with changed().
 */
#include "state/LoginPageState.h"

#include "common/Log.h"
#include "state/Continuation.h"
#include "state/SignIn.h"

namespace quorix {

LoginPageState::LoginPageState(SignIn& signIn, QObject* parent)
    : QObject(parent)
    , _signIn(signIn)
{
}

LoginPageState::~LoginPageState()
{
    dispose();
}

QFuture<void> LoginPageState::login(const QString& username, const QString& password)
{
    if (_isLoading)
        return QtFuture::makeReadyFuture();
    const QString user = username.trimmed();
    // Trimmed before the check, so a password of three spaces counts as missing and sends nothing.
    const QString secret = password.trimmed();
    if (user.isEmpty() || secret.isEmpty()) {
        emit noticeRequested(Notice::MissingFields, tr("Please enter username and password"));
        return QtFuture::makeReadyFuture();
    }
    // Raised before the request goes out, so a login() called from a changed() handler already
    // returns at the guard above.
    setLoading(true);

    return Continuation<void, LoginPageState, SignInError>(_signIn.signIn(user, secret), this)
        .onFailure([](const SignInError& failure, LoginPageState* self) {
            // Not the network's doing: said as it is, with the error mark.
            if (failure.kind() == SignInError::Kind::NotSaved) {
                logLine(QStringLiteral("[LOGIN] error: ") + failure.message());
                if (self)
                    emit self->noticeRequested(Notice::Refused, failure.message());
                return;
            }
            const ApiError& error = failure.serviceError();
            if (error.kind() == ApiError::Kind::Refused) {
                if (self)
                    emit self->noticeRequested(Notice::Refused, error.serviceMessage().value_or(tr("Login failed")));
                return;
            }
            // Logged even when self is null; only the notice needs the screen. A refusal leaves no
            // log line.
            logLine(QStringLiteral("[LOGIN] error: ") + error.message());
            if (self)
                emit self->noticeRequested(Notice::NetworkError, tr("Network error: ") + error.message());
        })
        .onCanceled([](LoginPageState*) {
            // Only an abandoned request ends here; the screen must not stay busy for ever.
            qWarning("sign-in was cancelled before it completed");
        })
        .finally([](LoginPageState& self) { self.setLoading(false); });
}

void LoginPageState::toggleObscure()
{
    _obscurePassword = !_obscurePassword;
    emit changed();
}

void LoginPageState::setLoading(bool loading)
{
    _isLoading = loading;
    emit changed();
}

} // namespace quorix
