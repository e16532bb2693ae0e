/*
 * Shows the sign-in page: two inputs, a button to log in and a link to register, laid out as one
 * centred column. Clicks on the button and the eye go to a LoginPageState; its changed() signal
 * comes back to render(), which copies the busy and obscured flags onto the widgets, and its
 * noticeRequested() signal ends in a message. buildContent() must run before buildActions(), which
 * measures the column it leaves behind, and both must run before the connections, which need the
 * button.
 */
#include "ui/LoginPage.h"

#include "common/BuildSettings.h"
#include "ui/WebLinks.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/LogoView.h"
#include "ui/widgets/Notice.h"
#include "ui/widgets/ScrollColumn.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/TitleStrip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quorix {
namespace {

constexpr int kColumnWidth = 320;

// The rounded box around one input: its border lights up in the accent colour while the input has
// the keyboard focus, and a click anywhere on it focuses the input.
class FieldFrame final : public QWidget
{
public:
    FieldFrame(QLineEdit* input, QWidget* parent)
        : QWidget(parent)
        , _input(input)
    {
        // Focus given to the frame lands in the input. The filter is how the frame learns of focus
        // changes, since those events go to the input.
        setFocusProxy(input);
        input->installEventFilter(this);
        setFixedHeight(52);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent*) override { _input->setFocus(Qt::MouseFocusReason); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool focused = _input->hasFocus();
        painter.setPen(QPen(focused ? QColor::fromRgba(palette::accent) : QColor::fromRgba(palette::cardBorder),
                            focused ? 1.5 : 1));
        painter.setBrush(QColor::fromRgba(palette::cardBackground));
        // A pen is centred on the outline, so half its width falls outside: 0.75 px for the 1.5 px
        // focus border. The 1 px inset keeps that within the widget, where it would otherwise be
        // clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }

private:
    QLineEdit* _input;
};

// Strips the input of its own frame, background and focus ring, since FieldFrame draws them around
// it.
void styleInput(QLineEdit* input)
{
    input->setFrame(false);
    input->setAttribute(Qt::WA_MacShowFocusRect, false);
    setFieldColors(input);
    // The masking character is "•" whatever the platform style would choose.
    input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; "
                                        "lineedit-password-character: 8226; }"));
}

QLabel* label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Plain text keeps QLabel from reading a text with tags as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

LoginPage::LoginPage(SignIn& signIn, QWidget* parent)
    : QWidget(parent)
    , _state(new LoginPageState(signIn, this))
    , _usernameController(new QLineEdit(this))
    , _passwordController(new QLineEdit(this))
    , _eye(new IconButton(Icon::EyeOff, tr("Show password"), {36, 36}, 20, this))
    , _notice(new Notice(this))
{
    setObjectName(QStringLiteral("loginPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TitleStrip(40, TitleStrip::Brand::None, this));

    // Centred in the window as one column; on a window too short for it, the fields scroll between the
    // title strip and the LOGIN button, which stays in view.
    column->addStretch(1);
    column->addWidget(new ScrollColumn(buildContent(), this));
    column->addWidget(buildActions());
    column->addStretch(1);

    connect(_eye, &IconButton::clicked, _state, &LoginPageState::toggleObscure);
    connect(_loginButton, &ActionButton::clicked, this, &LoginPage::_login);
    connect(_state, &LoginPageState::changed, this, &LoginPage::render);
    connect(_state, &LoginPageState::noticeRequested, this, &LoginPage::showNotice);
    // No changed() signal has come yet, so the first state is put on the widgets by hand.
    render();
}

LoginPage::~LoginPage()
{
    // This body runs before the base class deletes the child widgets, so dispose() is called while
    // the inputs and the notice still exist.
    _state->dispose();
}

QWidget* LoginPage::buildContent()
{
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 16, 24, 0);
    outer->setSpacing(0);

    auto* box = new QWidget(content);
    box->setMaximumWidth(kColumnWidth);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    inner->addWidget(new LogoView(80, LogoView::Shape::CircleWithGlow, box), 0, Qt::AlignHCenter);
    inner->addSpacing(8);

    auto* heading = label(QStringLiteral("Quorix"), box);
    heading->setFont(textFont(TextStyle::Wordmark));
    setTextColor(heading, textColor(TextRole::Primary));
    inner->addWidget(heading);
    inner->addSpacing(4);

    auto* subtitle = label(tr("GPU Computing Power"), box);
    subtitle->setFont(textFont(TextStyle::Subtitle));
    setTextColor(subtitle, textColor(TextRole::Subtitle));
    inner->addWidget(subtitle);
    inner->addSpacing(40);

    inner->addWidget(_buildTextField(_usernameController, tr("Username"), Icon::Person));
    inner->addSpacing(16);
    inner->addWidget(_buildTextField(_passwordController, tr("Password"), Icon::Padlock, true, _eye));

    outer->addWidget(box, 0, Qt::AlignHCenter);
    _column = box;
    return content;
}

QWidget* LoginPage::buildActions()
{
    auto* actions = new QWidget(this);
    auto* outer = new QVBoxLayout(actions);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    // As wide as the fields above it: one column, split only so the fields can scroll.
    auto* box = new QWidget(actions);
    // An aligned widget gets its size hint rather than the full width of the layout, so the
    // fields' column is as wide as its hint, up to its maximum. The same sum here lines the button
    // up with it: a hint of 280 gives 280, one of 400 gives 320.
    box->setFixedWidth(qMin(kColumnWidth, _column->sizeHint().width()));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    _loginButton = new ActionButton(tr("LOGIN"), ActionButton::Look::Filled, box);
    _loginButton->setFixedHeight(52);
    inner->addWidget(_loginButton);
    inner->addSpacing(12);

    auto* registerLink =
        new TextButton(tr("Register an account"), QColor::fromRgba(palette::accent), std::nullopt, box);
    connect(registerLink, &TextButton::clicked, this, &LoginPage::_register);
    inner->addWidget(registerLink, 0, Qt::AlignHCenter);
    outer->addWidget(box, 0, Qt::AlignHCenter);

    // Tab order follows the screen from top to bottom.
    setTabOrder(_usernameController, _passwordController);
    // Each call places its second widget right after its first, so the pairs are linked from the
    // top down.
    setTabOrder(_passwordController, _eye);
    setTabOrder(_eye, _loginButton);
    setTabOrder(_loginButton, registerLink);
    return actions;
}

QWidget*
LoginPage::_buildTextField(QLineEdit* controller, const QString& hint, Icon icon, bool obscure, QWidget* suffixIcon)
{
    auto* frame = new FieldFrame(controller, this);
    styleInput(controller);
    controller->setPlaceholderText(hint);
    controller->setAccessibleName(hint);
    controller->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);

    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 0, suffixIcon ? 8 : 16, 0);
    row->setSpacing(12);
    row->addWidget(new IconView(icon, textColor(TextRole::Secondary), 20, frame));
    // The input began as a child of the page; from here the frame owns it, so the frame's pointer
    // to it stays good while the frame paints.
    controller->setParent(frame);
    row->addWidget(controller, 1);
    if (suffixIcon) {
        suffixIcon->setParent(frame);
        row->addWidget(suffixIcon);
    }
    return frame;
}

// Sets everything from the state each time instead of tracking what changed, so calling it again
// does no harm.
void LoginPage::render()
{
    const bool loading = _state->isLoading();
    _loginButton->setBusy(loading);
    // Disabled while a sign-in runs, so a second click cannot start another.
    _loginButton->setEnabled(!loading);
    _loginButton->setAccessibleDescription(loading ? tr("Signing in") : QString());

    const bool obscured = _state->isPasswordObscured();
    _passwordController->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    // The glyph shows how things are, the label what a click will do: a hidden password has
    // Icon::EyeOff with "Show password".
    _eye->setGlyph(obscured ? Icon::EyeOff : Icon::Eye);
    const QString eyeAction = obscured ? tr("Show password") : tr("Hide password");
    _eye->setAccessibleName(eyeAction);
    _eye->setToolTip(eyeAction);
}

// The state supplies the text; the kind only picks the look. Missing fields get a plain notice,
// the other two a failure notice with an icon of their own.
void LoginPage::showNotice(LoginPageState::Notice notice, const QString& text)
{
    switch (notice) {
    case LoginPageState::Notice::MissingFields:
        _notice->showPlain(text);
        break;
    case LoginPageState::Notice::Refused:
        _notice->showFailure(Icon::ErrorMark, text);
        break;
    case LoginPageState::Notice::NetworkError:
        _notice->showFailure(Icon::WifiOff, text);
        break;
    }
}

void LoginPage::_login()
{
    // The texts go on as typed, empty ones included; the outcome comes back through the state's
    // signals.
    _state->login(_usernameController->text(), _passwordController->text());
}

void LoginPage::_register()
{
    openWebLink(QString::fromUtf8(build::registerUrl));
}

// Spontaneous show events come from the window system, as when a minimised window is restored, and
// leave the focus alone. A page that already has a focused child keeps it as well.
void LoginPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Ready to type the user name at once.
    if (!event->spontaneous() && !focusWidget())
        _usernameController->setFocus(Qt::OtherFocusReason);
}

void LoginPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintWindowPanel(painter, rect());
}

} // namespace quorix
