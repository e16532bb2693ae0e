#pragma once

#include "state/LoginPageState.h"

#include <QWidget>

class QLineEdit;

namespace quorix {

class ActionButton;
class IconButton;
class Notice;
class SignIn;
enum class Icon;

// The "/login" screen: user name and password, the LOGIN button, the registration link. It draws its
// LoginPageState; a successful sign-in takes the screen away (the shell follows SignIn).
class LoginPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginPage)
public:
    explicit LoginPage(SignIn& signIn, QWidget* parent = nullptr);
    ~LoginPage() override;

    LoginPageState* state() const { return _state; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildTextField(
        QLineEdit* controller, const QString& hint, Icon icon, bool obscure = false, QWidget* suffixIcon = nullptr);
    QWidget* buildContent();
    QWidget* buildActions();
    // The sign-in of the LOGIN button. Only the button starts it: Enter in a field does not.
    void _login();
    // Opens the registration page in the browser, when its address is an http(s) one.
    void _register();
    void render();
    void showNotice(LoginPageState::Notice notice, const QString& text);

    LoginPageState* _state;
    QWidget* _column = nullptr; // the fields' column, which the actions below match in width
    QLineEdit* _usernameController;
    QLineEdit* _passwordController;

    IconButton* _eye;
    ActionButton* _loginButton = nullptr;
    Notice* _notice;
};

} // namespace quorix
