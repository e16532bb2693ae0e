// The settings panel with real widgets over a real window, on a real preferences file: every control
// found by what assistive technology reads, the keyboard's way round it, and the values written there
// read back by a new panel over a new AutoRenter (a restart).
#include "state/AutoRenter.h"
#include "state/TrayBridge.h"
#include "storage/PreferencesStore.h"
#include "ui/SettingsPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix;

namespace {

// The accessible names of the panel's controls, and the whole list of what Tab may stop at. A
// control added to the panel has to be added here too, or the walk with Tab fails on its name.
const QStringList kControls{
    "Rent while I'm away",
    "Minutes away before renting",
    "Not on battery power",
    "Not while a full-screen program runs",
    "Programs that pause renting",
    "Program name",
    "Add",
    "Remove",
    "Tell me when renting starts or stops on its own",
    "Start Quorix when I sign in",
    "Close settings",
};

// The start-at-sign-in entry as the test keeps it; refusing says why, as the system would.
struct SignInEntry
{
    bool present = false;
    bool refuse = false;
};

// Stands in for the system behind an AutoRenter. `entry` is captured by reference and must outlive
// the renter; `available` is copied and stays fixed.
AutoRenter::Sources sources(bool available, SignInEntry& entry)
{
    AutoRenter::Sources made;
    made.available = [available] { return available; };
    made.read = [](const MachineQuestion&, const AutoRenter::Sources::Answer& answer) {
        MachineReading reading;
        // Answers at once, within the call, that the computer was used just now, so nobody counts
        // as away during these tests.
        reading.idle = std::chrono::milliseconds(0);
        answer(reading);
    };
    made.startAtSignIn = [&entry] { return entry.present; };
    made.setStartAtSignIn = [&entry](bool enabled, QString* error) {
        // A refusal leaves `present` as it was and writes its reason through `error`, so a caller
        // that may be refused has to pass a real pointer.
        if (entry.refuse) {
            *error = QStringLiteral("Could not write the autostart entry: permission denied");
            return false;
        }
        entry.present = enabled;
        return true;
    };
    return made;
}

struct Scene
{
    QWidget window;
    // A button of the window itself, beneath the panel: focus that slipped out of the panel would
    // have somewhere to land and be noticed.
    QPushButton* outside;
    int dismissals = 0;
    QPointer<SettingsPanel> panel;

    explicit Scene(AutoRenter& renter)
        : outside(new QPushButton(QStringLiteral("Outside"), &window))
    {
        window.resize(420, 900);
        window.show();
        // Key presses reach a focused widget only in an active window, and becoming active can
        // take a moment. Tests that depend on focus also call qWaitForWindowActive().
        window.activateWindow();
        panel = new SettingsPanel(
            renter, [this] { ++dismissals; }, &window);
    }

    // Finds a descendant of type T by its accessible name. It gives null both when there is none
    // and when two share the name, so a test for null also checks that names are unique.
    template <typename T = QWidget> T* control(const QString& name) const
    {
        T* found = nullptr;
        for (T* widget : panel->findChildren<T*>()) {
            if (widget->accessibleName() == name) {
                if (found)
                    return nullptr; // a name must be one control's
                found = widget;
            }
        }
        return found;
    }
};

} // namespace

class TestSettingsPanel : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _file;

private slots:
    void init()
    {
        // A file for each test function: what one test stores cannot be read by the next, while
        // the stores within one test share the file.
        _file = _dir.filePath(QStringLiteral("%1.json").arg(QTest::currentTestFunction()));
        // The bridge is one object for the whole process, so what an earlier test left in it has
        // to be cleared.
        TrayBridge::instance().resetForTesting();
    }

    // Each control is there once, under its visible label, and Tab reaches each of them without
    // leaving the panel for the window beneath; Shift+Tab goes round the other way.
    void everyControlByNameAndByTab()
    {
        PreferencesStore store(_file);
        SignInEntry entry;
        AutoRenter renter(store, sources(true, entry));
        // One program is listed from the start, so that the list and its Remove button have
        // something to work on.
        AutoRentSettings listed;
        listed.programs = {QStringLiteral("racer")};
        QVERIFY(renter.setSettings(listed));
        Scene scene(renter);
        QVERIFY(QTest::qWaitForWindowActive(&scene.window));

        for (const QString& name : kControls)
            QVERIFY2(scene.control(name), qPrintable(name));
        const QStringList boxes{"Rent while I'm away", "Not on battery power",
                                "Tell me when renting starts or stops on its own"};
        for (const QString& name : boxes) {
            auto* box = scene.control<QCheckBox>(name);
            // What is read aloud must be the same words as the label on the screen.
            QVERIFY2(box && box->text() == name, qPrintable(name));
        }
        // The labels name the controls they stand beside.
        for (QLabel* label : scene.panel->findChildren<QLabel*>()) {
            // A buddy is the control a label belongs to; labels without one are plain text and are
            // skipped.
            if (label->buddy())
                QCOMPARE(label->buddy()->accessibleName(), label->text());
        }

        QSet<QString> reached;
        // Twice as many presses as there are controls, so the walk also passes from the last one
        // back to the first.
        for (int press = 0; press < 2 * kControls.size(); ++press) {
            // Before the first press nothing may have the focus yet, and the key then goes to the
            // panel.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : scene.panel.data(),
                            Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            QVERIFY2(scene.panel->isAncestorOf(focused), qPrintable(focused->objectName()));
            // A spin box's focus sits in its line edit.
            QWidget* control = qobject_cast<QSpinBox*>(focused->parentWidget()) ? focused->parentWidget() : focused;
            // A stop at anything outside the list, such as a scroll area, fails here and prints
            // its class.
            QVERIFY2(kControls.contains(control->accessibleName()), qPrintable(control->metaObject()->className()));
            reached.insert(control->accessibleName());
        }
        for (const QString& name : kControls)
            QVERIFY2(reached.contains(name), qPrintable(name));
        // Going backwards must move the focus too and keep it in the panel.
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before, Qt::Key_Backtab);
        QVERIFY(QApplication::focusWidget() != before);
        QVERIFY(scene.panel->isAncestorOf(QApplication::focusWidget()));
    }

    // Everything is written as it is changed and read back by a new AutoRenter and a new panel.
    void valuesSurviveARestart()
    {
        // Declared outside the block because it plays the system's entry, which stays when the
        // program ends.
        SignInEntry entry;
        {
            // The block's end destroys the panel, the renter and the store, so the second half can
            // know only what is in the file and in `entry`.
            PreferencesStore store(_file);
            AutoRenter renter(store, sources(true, entry));
            Scene scene(renter);
            QVERIFY(QTest::qWaitForWindowActive(&scene.window));

            // A click toggles, so this turns the setting on only because a new file starts with it
            // off.
            scene.control<QCheckBox>("Rent while I'm away")->click();
            QVERIFY(renter.settings().enabled);
            auto* minutes = scene.control<QSpinBox>("Minutes away before renting");
            QCOMPARE(minutes->value(), 10);
            minutes->setFocus();
            // Selects the 10 already there, so that the typed 25 replaces it instead of being
            // added to its digits.
            QTest::keyClick(minutes, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(minutes, "25");
            QCOMPARE(renter.settings().awayMinutes, 10); // typed digits count once entered
            // Return finishes the entry, and only now does the setting change from 10 to 25.
            QTest::keyClick(minutes, Qt::Key_Return);
            QCOMPARE(renter.settings().awayMinutes, 25);
            // This box and the next start out checked, so the clicks turn them off; the new panel
            // must show them unchecked.
            scene.control<QCheckBox>("Not on battery power")->click();
            scene.control<QCheckBox>("Tell me when renting starts or stops on its own")->click();

            auto* field = scene.control<QLineEdit>("Program name");
            // Spaces around the name are dropped and its capitals are kept: the list shows
            // "Racer.exe".
            QTest::keyClicks(field, "  Racer.exe ");
            scene.control<QAbstractButton>("Add")->click();
            QVERIFY(field->text().isEmpty());
            QTest::keyClicks(field, "capture64");
            QTest::keyClick(field, Qt::Key_Return);
            // Names are compared without regard to case, so this adds nothing and the list stays
            // at two.
            QTest::keyClicks(field, "RACER.EXE"); // listed already
            QTest::keyClick(field, Qt::Key_Return);
            auto* list = scene.control<QListWidget>("Programs that pause renting");
            QCOMPARE(list->count(), 2);
            QCOMPARE(list->item(0)->text(), QStringLiteral("Racer.exe"));
            // Remove acts on the current row, so one has to be chosen first.
            list->setCurrentRow(0);
            scene.control<QAbstractButton>("Remove")->click();
            QCOMPARE(list->count(), 1);
            QCOMPARE(list->item(0)->text(), QStringLiteral("capture64"));

            scene.control<QCheckBox>("Start Quorix when I sign in")->click();
            QVERIFY(entry.present);

            // The tray's row changes the setting while the panel is open: the box follows.
            renter.setEnabled(false);
            QVERIFY(!scene.control<QCheckBox>("Rent while I'm away")->isChecked());
            // Switched on again, since the setting as it stands when the block ends is what the
            // restarted panel must show.
            renter.setEnabled(true);
        }

        PreferencesStore store(_file);
        AutoRenter restarted(store, sources(true, entry));
        Scene scene(restarted);
        QVERIFY(scene.control<QCheckBox>("Rent while I'm away")->isChecked());
        QCOMPARE(scene.control<QSpinBox>("Minutes away before renting")->value(), 25);
        QVERIFY(!scene.control<QCheckBox>("Not on battery power")->isChecked());
        // This box was not touched, so it shows the default: on.
        QVERIFY(scene.control<QCheckBox>("Not while a full-screen program runs")->isChecked());
        QVERIFY(!scene.control<QCheckBox>("Tell me when renting starts or stops on its own")->isChecked());
        QCOMPARE(scene.control<QListWidget>("Programs that pause renting")->count(), 1);
        // Answered by `entry` and not by the preferences file: the box shows what the system
        // holds.
        QVERIFY(scene.control<QCheckBox>("Start Quorix when I sign in")->isChecked());
        // The list is stored under one key as a string; with a single program left, that string is
        // just its name.
        QCOMPARE(store.getString(AutoRenter::kProgramsKey), std::optional(QStringLiteral("capture64")));
    }

    // A start-at-sign-in entry that cannot be written: the box shows what is, and the panel says why.
    void aRefusedSignInEntryIsSaid()
    {
        PreferencesStore store(_file);
        SignInEntry entry{.present = false, .refuse = true};
        AutoRenter renter(store, sources(true, entry));
        Scene scene(renter);
        auto* box = scene.control<QCheckBox>("Start Quorix when I sign in");
        // The click checks the box and the write is refused, so the panel has to put the box back
        // to what `entry` says.
        box->click();
        QVERIFY(!box->isChecked());
        auto* error = scene.panel->findChild<QLabel*>(QStringLiteral("startAtSignInError"));
        // isVisibleTo() asks whether the label would show once the panel does, so the result does
        // not depend on the window being on screen yet.
        QVERIFY(error && error->isVisibleTo(scene.panel));
        QCOMPARE(error->text(), QStringLiteral("Could not write the autostart entry: permission denied"));
    }

    void aDesktopThatTellsNothing()
    {
        PreferencesStore store(_file);
        // The setting is stored as on, so an unchecked box below comes from the desktop's lack of
        // support and not from the default.
        QVERIFY(store.setBool(AutoRenter::kEnabledKey, true));
        SignInEntry entry;
        AutoRenter renter(store, sources(false, entry));
        Scene scene(renter);
        auto* box = scene.control<QCheckBox>("Rent while I'm away");
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->isChecked());
        auto* note = scene.panel->findChild<QLabel*>(QStringLiteral("autoRentUnavailable"));
        QVERIFY(note && note->isVisibleTo(scene.panel));
        QCOMPARE(note->text(), QStringLiteral("Automatic renting is not available on this desktop."));
        // Only the main switch is blocked; the other settings can still be changed.
        QVERIFY(scene.control("Minutes away before renting")->isEnabled());

        // On a desktop that tells, there is no such note.
        AutoRenter told(store, sources(true, entry));
        Scene other(told);
        // The label exists here as well and is merely hidden, which is why it can be used without
        // a check for null.
        QVERIFY(!other.panel->findChild<QLabel*>(QStringLiteral("autoRentUnavailable"))->isVisibleTo(other.panel));
        // The same store now gives a checked box: showing it unchecked before did not overwrite
        // the stored choice.
        QVERIFY(other.control<QCheckBox>("Rent while I'm away")->isChecked());
    }

    // Esc closes from inside a text field too; the close button and a click beside the card close it.
    void closing()
    {
        PreferencesStore store(_file);
        SignInEntry entry;
        AutoRenter renter(store, sources(true, entry));
        Scene scene(renter);
        QVERIFY(QTest::qWaitForWindowActive(&scene.window));
        auto* field = scene.control<QLineEdit>("Program name");
        // Puts the focus in the text field, so Escape has to get from there to the panel.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(scene.dismissals, 1);
        scene.control<QAbstractButton>("Close settings")->click();
        QCOMPARE(scene.dismissals, 2);
        // Two pixels from the panel's corner is beside the card.
        QTest::mouseClick(scene.panel, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(scene.dismissals, 3);
        // A point near the card's upper edge. Qt passes a click that a widget does not accept on
        // to its parent, so the card has to keep it, or the panel would take it for a click beside
        // the card.
        QTest::mouseClick(scene.panel->card(), Qt::LeftButton, {}, QPoint(30, 5));
        QCOMPARE(scene.dismissals, 3);
    }
};

QTEST_MAIN(TestSettingsPanel)
#include "TestSettingsPanel.moc"
