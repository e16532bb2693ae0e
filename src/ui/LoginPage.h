#pragma once

#include <QWidget>

class QLineEdit;

namespace quorix {

class ActionButton;
class IconButton;
class Notice;
enum class Icon;

// The "/login" screen: user name and password, the LOGIN button, the registration link. A successful
// sign-in is recorded and the page replaces itself with the dashboard.
class LoginPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginPage)
public:
    explicit LoginPage(QWidget* parent = nullptr);
    ~LoginPage() override;

    // The sign-in of the LOGIN button. Only the button starts it: Enter in a field does not.
    void _login();
    // Opens the registration page in the browser, when its address is an http(s) one.
    void _register();

    bool isLoading() const { return _isLoading; }
    bool isPasswordObscured() const { return _obscurePassword; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildTextField(
        QLineEdit* controller, const QString& hint, Icon icon, bool obscure = false, QWidget* suffixIcon = nullptr);
    QWidget* buildContent();
    void setLoading(bool loading);
    void toggleObscure();
    void render();
    void showFailure(Icon icon, const QString& text);

    QLineEdit* _usernameController;
    QLineEdit* _passwordController;
    bool _isLoading = false;
    bool _obscurePassword = true;

    IconButton* m_eye;
    ActionButton* m_loginButton = nullptr;
    Notice* m_notice;
};

} // namespace quorix
