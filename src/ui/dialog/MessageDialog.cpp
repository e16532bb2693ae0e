/*
 * Builds a modeless dialog as a child widget that covers its host: it paints the scrim itself and
 * centres a card with the texts and buttons. The show functions construct it and call open(),
 * which saves the current focus, takes it over and fades the dialog in. Buttons, keys and clicks
 * on the scrim all end in dismiss(), with accept() emitting its signal first. An event filter on
 * the host keeps the size in step, and the _dismissed flag makes sure that the dialog ends only
 * once.
 */
#include "ui/dialog/MessageDialog.h"

#include "common/DisplayText.h"
#include "common/Limits.h"
#include "ui/style/Paint.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/TextFit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorix {
namespace {

// fitToHost() goes below this width once the host is narrower than 340 + 2 * 24 = 388.
constexpr int kCardMaxWidth = 340;
// The message's width in a card of the largest width (the card's side margins taken off).
constexpr int kMessageWidth = kCardMaxWidth - 24 - 16;
// A longer message is cut to this many lines, so the card and its button stay inside the window.
constexpr int kMessageLines = 10;
// Free space around the card. The outer layout and the width calculation in fitToHost() both use
// it and have to agree.
constexpr int kCardMargin = 24;
constexpr qreal kCardRadius = 18;
constexpr int kScrimAlpha = 138; // black at 54 %
constexpr int kFadeInMs = 140;

Card* dialogCard(QWidget* parent)
{
    auto* card = new Card(parent);
    card->setRadius(kCardRadius);
    return card;
}

// Assistive technology sees the dialog as a dialog named by its title, and hears it when it opens.
QAccessibleInterface* accessibleDialog(const QString&, QObject* object)
{
    // Qt asks the factory about objects of other classes too; null leaves those to the remaining
    // factories.
    if (auto* dialog = qobject_cast<MessageDialog*>(object))
        return new QAccessibleWidget(dialog, QAccessible::Dialog);
    return nullptr;
}

// A flat text button in the dialog's look: a tint on hover and press, a ring when focused.
void styleButton(QPushButton* button, const QString& name, const QColor& color)
{
    const QColor accent = QColor::fromRgba(palette::accent);
    // The object name is also the selector in the style sheet below, so the rules apply to this
    // button and not to its neighbour.
    button->setObjectName(name);
    button->setAccessibleName(button->text());
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(textFont(TextStyle::DialogButton));
    button->setMinimumHeight(36);
    // Each arg() fills the lowest placeholder still left, so the calls must stay in this order:
    // text colour, the accent's red, green and blue, then the name. The tint is the accent even
    // for a button whose text has another colour.
    button->setStyleSheet(
        QStringLiteral("QPushButton#%5 { color: %1; background: transparent; border: 1px solid transparent;"
                       " border-radius: 10px; padding: 6px 16px; }"
                       "QPushButton#%5:hover { background: rgba(%2, %3, %4, 28); }"
                       "QPushButton#%5:pressed { background: rgba(%2, %3, %4, 56); }"
                       "QPushButton#%5:focus { border-color: rgba(%2, %3, %4, 150); }")
            .arg(color.name())
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue())
            .arg(name));
}

// Only an error gets a replacement title; an Info dialog without one keeps it empty.
QString effectiveTitle(const DialogSpec& spec)
{
    if (!spec.title.isEmpty() || spec.kind != DialogSpec::Kind::Error)
        return spec.title;
    return QCoreApplication::translate("MessageDialog", "Error");
}

QString effectiveButton(const DialogSpec& spec)
{
    if (!spec.buttonText.isEmpty())
        return spec.buttonText;
    return spec.kind == DialogSpec::Kind::Error ? QCoreApplication::translate("MessageDialog", "Got it")
                                                : QCoreApplication::translate("MessageDialog", "OK");
}

} // namespace

// The card has to be created first because the labels and the button take it as their parent; the
// members are declared in that order. The host must not be null, since the event filter is
// installed on it without a check.
MessageDialog::MessageDialog(const DialogSpec& spec, QWidget* host, const QString& cancelText)
    : QWidget(host)
    , _card(dialogCard(this))
    , _title(new QLabel(effectiveTitle(spec), _card))
    , _message(new QLabel(_card))
    , _button(new QPushButton(effectiveButton(spec), _card))
    , _kind(spec.kind)
{
    // The factory is registered for the whole process, so the static's initialiser runs with the
    // first dialog and later ones skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&accessibleDialog);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("messageDialog"));
    // The close() in dismiss() therefore also deletes the dialog: a caller that keeps the pointer
    // for longer needs a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(_title->text());
    setAccessibleDescription(shownText(spec.message, limits::kMessageChars, TextLines::Many));
    hide();

    const bool isError = spec.kind == DialogSpec::Kind::Error;
    _title->setObjectName(QStringLiteral("dialogTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _title->setFont(textFont(TextStyle::DialogTitle));
    setTextColor(_title, isError ? QColor::fromRgba(palette::errorRed) : textColor(TextRole::Primary));
    _title->setAccessibleName(_title->text());

    _message->setObjectName(QStringLiteral("dialogMessage"));
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->setFont(textFont(TextStyle::DialogMessage));
    setTextColor(_message, textColor(TextRole::Secondary));
    // The message may quote the service: bounded, without control characters, isolated (shownText).
    const QString message = shownText(spec.message, limits::kMessageChars, TextLines::Many);
    _message->setText(textInLines(message, _message->font(), kMessageWidth, kMessageLines));
    // Assistive technology gets the whole bounded message, even where the label shows it cut to
    // kMessageLines.
    _message->setAccessibleName(message);

    const QColor accent = QColor::fromRgba(palette::accent);
    styleButton(_button, QStringLiteral("dialogButton"), accent);
    connect(_button, &QPushButton::clicked, this, &MessageDialog::accept);
    // Without a cancel text _cancel stays null, and that is what isQuestion(), open() and the key
    // handling go by.
    if (!cancelText.isEmpty()) {
        _cancel = new QPushButton(cancelText, _card);
        styleButton(_cancel, QStringLiteral("dialogCancelButton"), textColor(TextRole::Secondary));
        connect(_cancel, &QPushButton::clicked, this, &MessageDialog::dismiss);
    }

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    if (isError)
        titleRow->addWidget(new IconView(Icon::ErrorMark, QColor::fromRgba(palette::errorRed), 22, _card), 0,
                            Qt::AlignVCenter);
    titleRow->addWidget(_title, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    if (_cancel)
        buttonRow->addWidget(_cancel);
    buttonRow->addWidget(_button);

    auto* cardLayout = new QVBoxLayout(_card);
    // The side margins 24 and 16 are the ones taken off in kMessageWidth (340 - 24 - 16 = 300);
    // change them together, or the message is cut for the wrong width.
    cardLayout->setContentsMargins(24, 22, 16, 14);
    cardLayout->setSpacing(14);
    cardLayout->addLayout(titleRow);
    cardLayout->addWidget(_message);
    cardLayout->addLayout(buttonRow);
    // A layout gives a hidden widget no space, so an empty message leaves no gap between the title
    // and the buttons.
    if (spec.message.isEmpty())
        _message->hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    outer->addWidget(_card, 0, Qt::AlignCenter);

    // A child is not resized along with its parent, so the host's resize events are watched here.
    host->installEventFilter(this);
    fitToHost();
}

MessageDialog::~MessageDialog() = default;

QString MessageDialog::titleText() const
{
    return _title->text();
}

// The text as shown, so possibly cut to kMessageLines.
QString MessageDialog::messageText() const
{
    return _message->text();
}

QString MessageDialog::buttonText() const
{
    return _button->text();
}

void MessageDialog::open()
{
    // Has to happen before the focus moves to a button. Focus in another window is not recorded,
    // and the QPointer turns null if the widget is deleted in the meantime.
    if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == window())
        _previousFocus = focused;
    fitToHost();
    raise();
    show();
    // A question starts on its declining button: a stray Enter changes nothing.
    (_cancel ? _cancel : _button)->setFocus(Qt::PopupFocusReason);

    // A short fade: calm, and over before anyone could click.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.0);
    setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", this);
    animation->setDuration(kFadeInMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Removing the effect also deletes it, so later repaints no longer take the detour through an
    // offscreen image. The animation deletes itself when it stops.
    connect(animation, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);

    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// The only place that emits closed(), so code that ends the dialog calls this or accept() rather
// than close(). The flag is set before the signal, so a slot that calls back into either method
// returns at once.
void MessageDialog::dismiss()
{
    if (_dismissed)
        return;
    _dismissed = true;
    emit closed();
    // Done before close(), while the dialog still holds the focus. A widget that has since been
    // deleted, hidden or disabled is passed over.
    if (_previousFocus && _previousFocus->isVisible() && _previousFocus->isEnabled())
        _previousFocus->setFocus(Qt::OtherFocusReason);
    close();
}

// Listeners get accepted() first and closed() after it. If a slot has already dismissed the
// dialog, the dismiss() here does nothing.
void MessageDialog::accept()
{
    if (_dismissed)
        return;
    emit accepted();
    dismiss();
}

bool MessageDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitToHost();
    // The resize is only observed; the host still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

void MessageDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintScrim(painter, rect(), kScrimAlpha);
}

void MessageDialog::mousePressEvent(QMouseEvent* event)
{
    // Presses on the card that no control takes end up here too: only the scrim closes the dialog.
    if (!_card->geometry().contains(event->position().toPoint()))
        dismiss();
    // Accepting the press keeps it from travelling on to the host.
    event->accept();
}

// Receives the keys that the focused button leaves unhandled. In a question Enter declines only
// while the cancel button has the focus and confirms otherwise.
void MessageDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The focused button's answer; a plain dialog has only the one.
        if (_cancel && _cancel->hasFocus())
            dismiss();
        else
            accept();
        event->accept();
        return;
    default:
        // Keys stop here: nothing behind the scrim reacts while the dialog is open.
        event->accept();
    }
}

// The direction is ignored, as with two buttons both ways lead to the other one; a single button
// keeps the focus. Returning true stops Qt from looking for a next widget outside the dialog.
bool MessageDialog::focusNextPrevChild(bool)
{
    // Tab stays inside the dialog, moving between its buttons.
    QPushButton* next = (_cancel && _button->hasFocus()) ? _cancel : _button;
    next->setFocus(Qt::TabFocusReason);
    return true;
}

void MessageDialog::fitToHost()
{
    if (QWidget* host = parentWidget()) {
        setGeometry(host->rect());
        // A host 800 wide gives 340, one 300 wide gives 300 - 48 = 252, and one below 48 gives 0
        // instead of a negative width.
        _card->setFixedWidth(qMax(0, qMin(kCardMaxWidth, host->width() - 2 * kCardMargin)));
    }
}

MessageDialog* showMessageDialog(QWidget* host, const DialogSpec& spec)
{
    if (!host)
        return nullptr;
    // Searches from the window down, so dialogs over other hosts are found too. Dismissed ones can
    // still be in the tree because their deletion is deferred, which also keeps the pointers in
    // this list valid during the loop. Dismissing before the new dialog opens hands the focus back
    // first, so open() records the widget behind and not a button that is about to go.
    for (MessageDialog* earlier : host->window()->findChildren<MessageDialog*>()) {
        if (!earlier->isQuestion() && !earlier->isDismissed() && earlier->kind() == spec.kind)
            earlier->dismiss();
    }
    auto* dialog = new MessageDialog(spec, host);
    dialog->open();
    return dialog;
}

// Closes nothing that is already open; the question goes on top. open() does not wait for an
// answer, so the caller connects to accepted() on the returned dialog.
MessageDialog* showQuestionDialog(QWidget* host, const DialogSpec& spec)
{
    if (!host)
        return nullptr;
    auto* dialog = new MessageDialog(spec, host, MessageDialog::tr("Cancel"));
    dialog->open();
    return dialog;
}

} // namespace quorix
