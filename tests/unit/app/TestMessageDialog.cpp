/*
 * Opens message and question dialogs over a small host window and checks their texts, the ways
 * they close, the keyboard focus, their stacking and their lifetime. Tests that send input wait
 * until the host is active, since focus needs an active window, then click or type and count the
 * closed and accepted signals. A dialog deletes itself some time after it has closed, so those
 * tests hold it in a QPointer and poll until that turns null. The data rows name an action as a
 * string, and the test function turns the name into input.
 */
#include "ui/dialog/MessageDialog.h"
#include "ui/style/Palette.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/Icons.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace quorix;

// Lets a DialogSpec travel through QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(DialogSpec)

namespace {

// A window-sized host with something focusable on it, like a screen.
struct Host
{
    // Has to stand before field, because members are built in this order and the field takes the
    // window as its parent.
    QWidget window;
    // Owned by the window, which deletes it; Host needs no destructor.
    QLineEdit* field;

    Host()
        : field(new QLineEdit(&window))
    {
        window.resize(420, 900);
        field->setGeometry(20, 20, 200, 30);
        window.show();
        window.activateWindow();
        // Gives the focus a known place to start from, so the closing tests can check that it
        // returns here.
        field->setFocus();
    }
};

} // namespace

class TestMessageDialog : public QObject
{
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<DialogSpec>("spec");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("errorLook");
        // The columns after the spec are what the dialog should show, which differs from the spec
        // where a text is empty, cleaned or cut.
        QTest::newRow("error") << DialogSpec{DialogSpec::Kind::Error, "Error", "Network error: refused", "Got it"}
                               << "Error"
                               << "Network error: refused"
                               << "Got it" << true;
        QTest::newRow("session ended") << DialogSpec{DialogSpec::Kind::Info, "Session Ended", "Session profit: R$1.50",
                                                     "OK"}
                                       << "Session Ended"
                                       << "Session profit: R$1.50"
                                       << "OK" << false;
        // An empty title and button text fall back to those of the kind: "Error" and "Got it"
        // here, while the Info row below gets "OK".
        QTest::newRow("error without texts")
            << DialogSpec{DialogSpec::Kind::Error, "", "Failed to start session", ""} << "Error"
            << "Failed to start session"
            << "Got it" << true;
        QTest::newRow("info without button") << DialogSpec{DialogSpec::Kind::Info, "Note", "x", ""} << "Note"
                                             << "x"
                                             << "OK" << false;
        // The service's message is shown as text, never as markup.
        QTest::newRow("markup stays text")
            << DialogSpec{DialogSpec::Kind::Error, "Error", "<b>1 < 2</b>", "Got it"} << "Error"
            << "<b>1 < 2</b>"
            << "Got it" << true;
        // Nothing in the message can reverse it or draw as a box.
        QTest::newRow("direction override and controls removed")
            << DialogSpec{DialogSpec::Kind::Error, "Error", QStringLiteral("\u202Eslot\u0000 busy\u0007"), "Got it"}
            << "Error"
            << "slot busy"
            << "Got it" << true;
        // The longest message the service can send: a few lines, and the card inside the window.
        QTest::newRow("longest message") << DialogSpec{DialogSpec::Kind::Error, "Error", QString(2000, u'x'), "Got it"}
                                         << "Error" << QString() << "Got it" << true;
    }
    void texts()
    {
        QFETCH(DialogSpec, spec);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, button);
        QFETCH(bool, errorLook);

        Host host;
        // The check that the button has the focus depends on this, as a widget in an inactive
        // window does not report focus.
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        MessageDialog* dialog = showMessageDialog(&host.window, spec);
        // Returns at once with the dialog up: nothing waits for it to close.
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // The dialog covers the whole host, scrim included; the card is only the part in the
        // middle that holds the texts.
        QCOMPARE(dialog->geometry(), host.window.rect());
        QCOMPARE(dialog->titleText(), title);
        // A null message column marks the row with 2000 characters: the text on screen must be
        // under 1000 long and end in an ellipsis. An empty but non-null expectation would be
        // compared as usual.
        if (message.isNull())
            QVERIFY(dialog->messageText().size() < 1000 && dialog->messageText().endsWith(QChar(0x2026)));
        else
            QCOMPARE(dialog->messageText(), message);
        QCOMPARE(dialog->buttonText(), button);
        QCOMPARE(dialog->button()->hasFocus(), true);
        QVERIFY(host.window.rect().contains(dialog->card()->geometry()));

        auto* titleLabel = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
        QVERIFY(titleLabel);
        // Plain text is asked for explicitly because a QLabel left to itself guesses the format
        // and would render tags.
        QCOMPARE(titleLabel->textFormat(), Qt::PlainText);
        auto* messageLabel = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
        QCOMPARE(messageLabel->textFormat(), Qt::PlainText);
        const QColor titleColor = titleLabel->palette().color(QPalette::WindowText);
        // Works both ways: an error title must have the red, and any other title must not.
        QCOMPARE(titleColor == QColor::fromRgba(palette::errorRed), errorLook);
        // The screens' own card, and the screens' error mark before the title: one more widget in the
        // title row.
        QVERIFY(qobject_cast<Card*>(dialog->card()));
        // Counts direct children only, so parts inside a child widget do not matter. The error
        // mark makes 4 out of 3; a further widget placed straight on the card needs both numbers
        // changed.
        const int glyphs = int(dialog->card()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
        QCOMPARE(glyphs, errorLook ? 4 : 3);
        auto* mark = dialog->card()->findChild<IconView*>();
        QCOMPARE(mark != nullptr, errorLook);
        if (mark)
            QCOMPARE(mark->icon(), Icon::ErrorMark);

        QCOMPARE(dialog->accessibleName(), title);
        QCOMPARE(dialog->button()->accessibleName(), button);
        // Assistive technology hears the whole message, however it is cut on screen.
        QCOMPARE(messageLabel->accessibleName(), message.isNull() ? spec.message : message);
        // Asks the accessibility layer itself, which is where assistive technology learns that
        // this widget is a dialog.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dialog);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Dialog);
    }

    void closes_data()
    {
        // A new row needs its own branch in closes(), because a name that is not matched there
        // falls through to the last branch and presses Space.
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("click on the scrim") << "scrim";
        QTest::newRow("escape") << "escape";
        QTest::newRow("enter") << "enter";
        QTest::newRow("return") << "return";
        QTest::newRow("space on the button") << "space";
    }
    void closes()
    {
        QFETCH(QString, how);
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QVERIFY(host.field->hasFocus());
        QPointer<MessageDialog> dialog =
            showMessageDialog(&host.window, DialogSpec{DialogSpec::Kind::Error, "Error", "boom", "Got it"});
        // Attached before any input is sent, so the count below covers everything the dialog emits
        // from then on.
        QSignalSpy closed(dialog.data(), &MessageDialog::closed);

        // The scrim branch clicks at (10, 450), at half the host's height and close to its left
        // edge, so the point must stay beside the card if the card ever grows wider.
        if (how == "button")
            QTest::mouseClick(dialog->button(), Qt::LeftButton);
        else if (how == "scrim")
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 450));
        else if (how == "escape")
            QTest::keyClick(dialog->button(), Qt::Key_Escape);
        else if (how == "enter")
            QTest::keyClick(dialog->button(), Qt::Key_Enter);
        else if (how == "return")
            QTest::keyClick(dialog->button(), Qt::Key_Return);
        else
            QTest::keyClick(dialog->button(), Qt::Key_Space);

        // The signal arrives during the click or key press, while the object lives on until the
        // event loop runs. That is why the dialog can still be used on the next line.
        QCOMPARE(closed.count(), 1);
        QVERIFY(!dialog->cancelButton());
        QTRY_VERIFY(dialog.isNull());
        // The keyboard goes back to where it was.
        QVERIFY(host.field->hasFocus());
    }

    // A question: only its confirming button (or Enter on it) says yes; everything else that closes it,
    // the first Enter included (the declining button has the focus), says no.
    void questionAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirming button") << "confirm" << true;
        QTest::newRow("Tab, then Enter") << "tab enter" << true;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Enter at once") << "enter" << false;
        QTest::newRow("Space at once") << "space" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("click on the scrim") << "scrim" << false;
    }
    void questionAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QPointer<MessageDialog> dialog = showQuestionDialog(
            &host.window, DialogSpec{DialogSpec::Kind::Info, "Rental session running", "Exit anyway?", "Exit"});
        QVERIFY(dialog->cancelButton());
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog->buttonText(), QStringLiteral("Exit"));
        // This focus is what makes an immediate Enter or Space a refusal.
        QVERIFY(dialog->cancelButton()->hasFocus());
        // Cancel stands before the button that confirms.
        QVERIFY(dialog->cancelButton()->x() < dialog->button()->x());
        QSignalSpy accepted(dialog.data(), &MessageDialog::accepted);
        QSignalSpy closed(dialog.data(), &MessageDialog::closed);

        if (how == "confirm")
            QTest::mouseClick(dialog->button(), Qt::LeftButton);
        else if (how == "tab enter") {
            QTest::keyClick(dialog->cancelButton(), Qt::Key_Tab);
            // One Tab has to be enough to reach the confirming button; the Enter that follows is
            // sent to that button directly, so focus is checked here.
            QVERIFY(dialog->button()->hasFocus());
            QTest::keyClick(dialog->button(), Qt::Key_Enter);
        } else if (how == "cancel")
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(dialog->cancelButton(), Qt::Key_Enter);
        else if (how == "space")
            QTest::keyClick(dialog->cancelButton(), Qt::Key_Space);
        else if (how == "escape")
            QTest::keyClick(dialog->cancelButton(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 450));

        // accepted comes in addition to closed, not in its place: a confirmed question emits both,
        // a declined one only closed.
        QCOMPARE(accepted.count(), confirmed ? 1 : 0);
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(host.field->hasFocus());
        // Without a host there is nothing to cover, so the result is null and no dialog is made.
        QCOMPARE(showQuestionDialog(nullptr, DialogSpec{}), nullptr);
    }

    void staysOpenOnClicksAndKeysInside()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QPointer<MessageDialog> dialog =
            showMessageDialog(&host.window, DialogSpec{DialogSpec::Kind::Error, "Error", "boom", "Got it"});
        QSignalSpy closed(dialog.data(), &MessageDialog::closed);

        QWidget* card = dialog->card();
        // A widget that ignores a mouse press passes it on to its parent, so clicks on the card
        // and on its label must be stopped before they count as clicks on the scrim.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(dialog->findChild<QLabel*>(QStringLiteral("dialogMessage")), Qt::LeftButton);
        // Tab stays inside; typing does not reach the field behind the scrim.
        QTest::keyClick(dialog->button(), Qt::Key_Tab);
        // The button is the only stop for the keyboard here, so Tab comes back to it.
        QVERIFY(dialog->button()->hasFocus());
        // With no widget given, QTest sends the keys to where the application's keyboard input
        // goes, so they would land in the field if it had kept the focus.
        QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("abc"));
        QVERIFY(host.field->text().isEmpty());
        QCOMPARE(closed.count(), 0);
        QVERIFY(dialog && dialog->isVisible());

        // The scrim follows the host.
        host.window.resize(400, 700);
        // Compared straight after the resize, without polling: the dialog has to follow within the
        // same call, and the card must still fit the smaller area.
        QCOMPARE(dialog->geometry(), QRect(0, 0, 400, 700));
        QVERIFY(dialog->rect().contains(dialog->card()->geometry()));
    }

    // Messages of different kinds stack, newest on top; a new one of a kind takes the place of the one
    // of its kind still open, over whichever host of the window it was shown; a question stays.
    void oneMessageOfAKindAtATime()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        // A second host inside the same window, to show that kinds are matched across the window
        // and not per host.
        auto* page = new QWidget(&host.window);
        page->resize(host.window.size());
        page->show();
        QPointer<MessageDialog> question =
            showQuestionDialog(&host.window, DialogSpec{DialogSpec::Kind::Info, "Exit", "Sure?", "Exit"});
        QPointer<MessageDialog> first =
            showMessageDialog(page, DialogSpec{DialogSpec::Kind::Error, "Error", "one", "Got it"});
        QPointer<MessageDialog> ended =
            showMessageDialog(&host.window, DialogSpec{DialogSpec::Kind::Info, "Session Ended", "two", "OK"});
        // The point (5, 5) lies on the scrim near the corner, where childAt finds the topmost
        // dialog itself and not a part of its card.
        QCOMPARE(host.window.childAt(5, 5), ended.data());
        // An Error and an Info message are open together, as neither takes the other's place.
        QVERIFY(first && first->isVisible());

        // Replaces the first error although that one was shown over page and this one over the
        // window. The Info pair below does the same the other way round.
        QPointer<MessageDialog> second =
            showMessageDialog(&host.window, DialogSpec{DialogSpec::Kind::Error, "Error", "three", "Got it"});
        QTRY_VERIFY(first.isNull());
        QPointer<MessageDialog> endedAgain =
            showMessageDialog(page, DialogSpec{DialogSpec::Kind::Info, "Session Ended", "four", "OK"});
        QTRY_VERIFY(ended.isNull());
        // The question is of kind Info too, yet the two Info messages have left it alone.
        QVERIFY(question && question->isVisible());
        // The search goes through all levels, so it also finds the dialog over page: the question,
        // the second error and the second Info message.
        QCOMPARE(host.window.findChildren<MessageDialog*>().size(), 3);

        // Closing one dialog must leave the others open; the click is sent to it directly,
        // wherever it lies in the stack.
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(second.isNull());
        QVERIFY(endedAgain && endedAgain->isVisible());
        QVERIFY(question && question->isVisible());
    }

    void goesWithItsHost()
    {
        auto* host = new QWidget;
        host->resize(420, 900);
        QPointer<MessageDialog> dialog =
            showMessageDialog(host, DialogSpec{DialogSpec::Kind::Error, "Error", "boom", "Got it"});
        QVERIFY(dialog);
        // The dialog goes during this delete, as a child of the host, so the next line needs no
        // polling.
        delete host;
        QVERIFY(dialog.isNull());
        QCOMPARE(showMessageDialog(nullptr, DialogSpec{}), nullptr);
    }
};

QTEST_MAIN(TestMessageDialog)
#include "TestMessageDialog.moc"
