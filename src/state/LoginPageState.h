#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

namespace quorix {

class SignIn;

// The login screen's state: whether a sign-in is under way and whether the password is masked, and
// the notices a sign-in leaves. The sign-in itself is SignIn's; a success takes the screen away.
class LoginPageState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginPageState)
public:
    // What a notice says, so the screen can pick its look.
    enum class Notice {
        MissingFields, // "Please enter username and password"
        Refused,       // the service's message, or "Login failed"
        NetworkError,  // "Network error: " and what went wrong
    };

    explicit LoginPageState(SignIn& signIn, QObject* parent = nullptr);
    ~LoginPageState() override;

    // The LOGIN button: with both texts (surrounding white space removed) filled in, signs in.
    // Ignored while a sign-in runs.
    QFuture<void> login(const QString& username, const QString& password);
    void toggleObscure();
    // The screen went; answers that arrive later change nothing here.
    void dispose() { _mounted = false; }
    bool isMounted() const { return _mounted; }

    bool isLoading() const { return _isLoading; }
    bool isPasswordObscured() const { return _obscurePassword; }

signals:
    void changed();
    void noticeRequested(quorix::LoginPageState::Notice notice, const QString& text);

private:
    void setLoading(bool loading);

    SignIn& _signIn;
    bool _mounted = true;
    bool _isLoading = false;
    bool _obscurePassword = true;
};

} // namespace quorix
