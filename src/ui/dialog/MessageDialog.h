#pragma once

#include "common/DialogHost.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorix {

// A dialog drawn inside a window, above everything else in its host widget: a dim scrim over the whole
// host and a centred card with a title, a message and one button, built from a DialogSpec.
// Kind::Error puts an error icon before the title, both in the error colour; empty texts fall back to
// "Error" / "Got it" (Error) and "OK" (Info).
// It never blocks: it is shown at once, and closes (and deletes itself) on its button, a click on the
// scrim, Esc or Enter. While open it keeps the keyboard focus; the focus goes back where it was after.
// It belongs to its host, so it goes when the host goes.
// A question has a second button that declines (left of the one that confirms, and focused first, so a
// stray Enter declines); closing it any other way declines too. accepted() tells of the confirmation.
class MessageDialog final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageDialog)
public:
    // cancelText, when not empty, makes the dialog a question with that second button.
    MessageDialog(const DialogSpec& spec, QWidget* host, const QString& cancelText = {});
    ~MessageDialog() override;

    QString titleText() const;
    QString messageText() const;
    QString buttonText() const;
    QWidget* card() const { return _card; }
    QPushButton* button() const { return _button; }
    // The declining button of a question; null otherwise.
    QPushButton* cancelButton() const { return _cancel; }
    DialogSpec::Kind kind() const { return _kind; }
    bool isQuestion() const { return _cancel != nullptr; }
    bool isDismissed() const { return _dismissed; }

    // Shows it above its siblings with the focus on its button, and announces it.
    void open();
    void dismiss();
    // The main button: accepted(), then closed.
    void accept();

signals:
    // The main button was pressed (or Enter with the focus on it).
    void accepted();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void fitToHost();

    QWidget* _card;
    QLabel* _title;
    QLabel* _message;
    QPushButton* _button;
    QPushButton* _cancel = nullptr;
    QPointer<QWidget> _previousFocus;
    DialogSpec::Kind _kind;
    bool _dismissed = false;
};

// Shows the dialog that spec describes above everything inside host and returns at once. The navigator
// shows its dialogs this way over the whole window; a screen can show one over itself the same way.
// A window shows at most one message of each kind: one still open there (over any host of the window)
// is closed as the new one opens, so messages that nobody read do not pile up. Questions are left alone.
MessageDialog* showMessageDialog(QWidget* host, const DialogSpec& spec);
// The same as a question: spec's button confirms (accepted()), "Cancel" beside it declines.
MessageDialog* showQuestionDialog(QWidget* host, const DialogSpec& spec);

} // namespace quorix
