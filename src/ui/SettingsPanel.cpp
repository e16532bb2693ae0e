/*
 * Builds the settings card and keeps its controls in step with AutoRenter, which holds the real
 * values. A change travels in a circle: a control's signal takes a copy of the renter's settings,
 * alters one field and hands the write to save(), which then calls render() to read everything
 * back. render() blocks the controls' signals, and that is what ends the circle. The start at
 * sign-in goes its own way, because it can fail with a message to show. buildCard() has to run
 * before the first render(), which uses the controls without checking for null.
 */
#include "ui/SettingsPanel.h"

#include "state/AutoRenter.h"
#include "ui/style/Palette.h"
#include "ui/style/TextStyles.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/ScrollColumn.h"
#include "ui/widgets/TextButton.h"
#include "ui/widgets/TextView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace quorix {
namespace {

// Word wrap lets a long sentence take more lines instead of asking for a wider card. The text may
// be empty at first, as it is for the sign-in error, which is filled in later.
QLabel* note(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(textFont(TextStyle::Note));
    setTextColor(label, colour);
    return label;
}

} // namespace

// The renter is kept by reference and used again on each change the user makes, so it has to
// outlive the panel.
SettingsPanel::SettingsPanel(AutoRenter& renter, std::function<void()> onDismiss, QWidget* host)
    : Overlay(std::move(onDismiss), host)
    , _renter(renter)
    , _card(new Card(this))
{
    setObjectName(QStringLiteral("settingsPanel"));
    // It holds the focus when it opens (so Esc reaches it), but Tab stops only on its controls.
    setFocusPolicy(Qt::ClickFocus);
    setKeepsTabInside(true);
    _card->setObjectName(QStringLiteral("settingsCard"));
    _card->setAccessibleName(tr("Settings"));
    buildCard();
    render();
    // The tray's row changes the same setting while the panel is open.
    connect(&_renter, &AutoRenter::settingsChanged, this, &SettingsPanel::render);
    // Comes last, when the card has its controls and they show the stored values.
    open(_card);
}

// Strong focus is set outright, so the box can be reached by Tab as well as by a click whatever
// the style's default for buttons is.
QCheckBox* SettingsPanel::checkBox(const QString& label, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent);
    box->setAccessibleName(label);
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

void SettingsPanel::buildCard()
{
    QColor edge = QColor::fromRgba(palette::accent);
    edge.setAlphaF(0.25f);
    _card->setBorder(edge);
    auto* column = new QVBoxLayout(_card);
    // The right margin is smaller because the scrolled content below adds 8 of its own: 12 + 8 =
    // 20, the same as on the left.
    column->setContentsMargins(20, 14, 12, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // The stretch of 1 gives the title the spare width, which pushes the close button to the right
    // edge.
    header->addWidget(new TextView(tr("SETTINGS"), TextStyle::SectionTitle, textColor(TextRole::Primary), _card), 1);
    auto* close = new IconButton(Icon::Close, tr("Close settings"), QSize(32, 32), 16, _card);
    close->setObjectName(QStringLiteral("settingsClose"));
    connect(close, &QAbstractButton::clicked, this, &SettingsPanel::dismiss);
    header->addWidget(close);
    column->addLayout(header);

    // Made without a parent; it is handed to the ScrollColumn at the end of this method, once its
    // layout is filled.
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 8, 0);
    body->setSpacing(10);

    body->addWidget(
        new TextView(tr("RENTING WHILE YOU'RE AWAY"), TextStyle::Caption, textColor(TextRole::Secondary), content));
    _enabled = checkBox(tr("Rent while I'm away"), content);
    _enabled->setObjectName(QStringLiteral("autoRentEnabled"));
    // Capturing `on` by reference holds only because save() runs the function before it returns; a
    // save() that put the write off would need a copy.
    connect(_enabled, &QCheckBox::toggled, this, [this](bool on) { save([&] { _renter.setEnabled(on); }); });
    body->addWidget(_enabled);
    _unavailable =
        note(tr("Automatic renting is not available on this desktop."), textColor(TextRole::Secondary), content);
    _unavailable->setObjectName(QStringLiteral("autoRentUnavailable"));
    body->addWidget(_unavailable);

    auto* minutesRow = new QHBoxLayout;
    const QString minutesText = tr("Minutes away before renting");
    auto* minutesLabel = new QLabel(minutesText, content);
    setTextColor(minutesLabel, textColor(TextRole::Primary));
    _minutes = new QSpinBox(content);
    _minutes->setObjectName(QStringLiteral("autoRentMinutes"));
    // The range is set before valueChanged is connected. A new spin box holds 0, so a minimum
    // above 0 moves the value and emits the signal; with the handler already connected, that would
    // store a value nobody chose and reach render() while the later controls are still null.
    _minutes->setRange(AutoRentSettings::kMinAwayMinutes, AutoRentSettings::kMaxAwayMinutes);
    _minutes->setAccessibleName(minutesText);
    _minutes->setKeyboardTracking(false); // typed digits count once the field is left or Enter pressed
    minutesLabel->setBuddy(_minutes);
    connect(_minutes, &QSpinBox::valueChanged, this, [this](int minutes) {
        // The copy is taken at the moment of the change, not when the panel opens, so a field
        // altered elsewhere in the meantime (by the tray, say) is not written back with its old
        // value. The handlers below do the same.
        AutoRentSettings changed = _renter.settings();
        changed.awayMinutes = minutes;
        save([&] { _renter.setSettings(changed); });
    });
    minutesRow->addWidget(minutesLabel, 1);
    minutesRow->addWidget(_minutes);
    body->addLayout(minutesRow);

    _notOnBattery = checkBox(tr("Not on battery power"), content);
    _notOnBattery->setObjectName(QStringLiteral("autoRentNotOnBattery"));
    connect(_notOnBattery, &QCheckBox::toggled, this, [this](bool on) {
        AutoRentSettings changed = _renter.settings();
        changed.notOnBattery = on;
        save([&] { _renter.setSettings(changed); });
    });
    body->addWidget(_notOnBattery);
    _notFullScreen = checkBox(tr("Not while a full-screen program runs"), content);
    _notFullScreen->setObjectName(QStringLiteral("autoRentNotFullScreen"));
    connect(_notFullScreen, &QCheckBox::toggled, this, [this](bool on) {
        AutoRentSettings changed = _renter.settings();
        changed.notFullScreen = on;
        save([&] { _renter.setSettings(changed); });
    });
    body->addWidget(_notFullScreen);

    const QString programsText = tr("Programs that pause renting");
    auto* programsLabel = new QLabel(programsText, content);
    setTextColor(programsLabel, textColor(TextRole::Primary));
    body->addWidget(programsLabel);
    _programs = new QListWidget(content);
    _programs->setObjectName(QStringLiteral("autoRentPrograms"));
    _programs->setAccessibleName(programsText);
    // The height stays the same however many names there are; a longer list scrolls within itself.
    _programs->setFixedHeight(96);
    programsLabel->setBuddy(_programs);
    body->addWidget(_programs);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    _programField = new QLineEdit(content);
    _programField->setObjectName(QStringLiteral("autoRentProgramName"));
    _programField->setPlaceholderText(tr("Program name, e.g. game.exe"));
    _programField->setAccessibleName(tr("Program name"));
    _programField->setMaxLength(260);
    connect(_programField, &QLineEdit::returnPressed, this, &SettingsPanel::addProgram);
    addRow->addWidget(_programField, 1);
    _add = new TextButton(tr("Add"), QColor::fromRgba(palette::accent), std::nullopt, content);
    _add->setObjectName(QStringLiteral("autoRentAddProgram"));
    connect(_add, &QAbstractButton::clicked, this, &SettingsPanel::addProgram);
    addRow->addWidget(_add);
    _remove = new TextButton(tr("Remove"), textColor(TextRole::Secondary), std::nullopt, content);
    _remove->setObjectName(QStringLiteral("autoRentRemoveProgram"));
    connect(_remove, &QAbstractButton::clicked, this, &SettingsPanel::removeProgram);
    addRow->addWidget(_remove);
    body->addLayout(addRow);

    _notify = checkBox(tr("Tell me when renting starts or stops on its own"), content);
    _notify->setObjectName(QStringLiteral("autoRentNotify"));
    connect(_notify, &QCheckBox::toggled, this, [this](bool on) {
        AutoRentSettings changed = _renter.settings();
        changed.notify = on;
        save([&] { _renter.setSettings(changed); });
    });
    body->addWidget(_notify);

    body->addSpacing(4);
    body->addWidget(new TextView(tr("STARTING"), TextStyle::Caption, textColor(TextRole::Secondary), content));
    _startAtSignIn = checkBox(tr("Start Quorix when I sign in"), content);
    _startAtSignIn->setObjectName(QStringLiteral("startAtSignIn"));
    connect(_startAtSignIn, &QCheckBox::toggled, this, &SettingsPanel::setStartAtSignIn);
    body->addWidget(_startAtSignIn);
    _signInError = note(QString(), QColor::fromRgba(palette::errorRed), content);
    _signInError->setObjectName(QStringLiteral("startAtSignInError"));
    // Hidden until setStartAtSignIn() fails, so that the empty label takes no room in the column.
    _signInError->hide();
    body->addWidget(_signInError);
    // Takes up the height left over, so the rows stay together at the top.
    body->addStretch(1);
    column->addWidget(new ScrollColumn(content, _card), 1);
}

void SettingsPanel::render()
{
    const AutoRentSettings& settings = _renter.settings();
    const bool available = _renter.isAvailable();
    // Shown as they are stored; setting them here writes nothing back.
    const QSignalBlocker blockEnabled(_enabled);
    // Each blocker works until render() returns, so it covers the setters below. Without them a
    // setter that changes a value would emit its signal and lead through save() back into
    // render().
    const QSignalBlocker blockMinutes(_minutes);
    const QSignalBlocker blockBattery(_notOnBattery);
    const QSignalBlocker blockFullScreen(_notFullScreen);
    const QSignalBlocker blockNotify(_notify);
    const QSignalBlocker blockSignIn(_startAtSignIn);
    // The tick shows what can happen, not just what is stored: with enabled true but renting
    // unavailable the box is unticked. As its signal is blocked, the stored true survives and
    // shows again once renting is available.
    _enabled->setChecked(settings.enabled && available);
    _enabled->setEnabled(available);
    _unavailable->setVisible(!available);
    // The spin box cuts a value outside its range to the nearest end. That affects only what is
    // shown, since nothing is written from here.
    _minutes->setValue(settings.awayMinutes);
    _notOnBattery->setChecked(settings.notOnBattery);
    _notFullScreen->setChecked(settings.notFullScreen);
    _notify->setChecked(settings.notify);
    _startAtSignIn->setChecked(_renter.startsAtSignIn());
    // The list is rebuilt only when its names or their order differ from the stored ones. clear()
    // also drops the current row, so rebuilding on each call would lose the user's selection
    // whenever some other setting changed.
    QStringList shown;
    for (int row = 0; row < _programs->count(); ++row)
        shown << _programs->item(row)->text();
    if (shown != settings.programs) {
        _programs->clear();
        _programs->addItems(settings.programs);
    }
    _remove->setEnabled(_programs->count() > 0);
}

// Takes the write as a function, so that setEnabled() and setSettings() share the same reading
// back. If the renter's signal has already run render() during the change, the second run does no
// harm: it only copies state into the controls.
void SettingsPanel::save(const std::function<void()>& change)
{
    change();
    // What the store kept (a value cut to its range, a name already listed) is what shows.
    render();
}

// Spaces around the name are dropped, so " game.exe " is added as "game.exe". A blank entry ends
// here, before any write, and leaves the field as it is.
void SettingsPanel::addProgram()
{
    const QString name = _programField->text().trimmed();
    if (name.isEmpty())
        return;
    AutoRentSettings changed = _renter.settings();
    changed.programs.append(name);
    save([&] { _renter.setSettings(changed); });
    // The field is emptied whether or not the store kept the name; the list above it shows the
    // outcome.
    _programField->clear();
}

void SettingsPanel::removeProgram()
{
    // With no current row currentRow() gives -1, which becomes 0, so the first name is the one
    // removed. In an empty list row 0 is not below a count of 0, and the check after this returns.
    const int row = std::max(0, _programs->currentRow());
    if (row >= _programs->count())
        return;
    AutoRentSettings changed = _renter.settings();
    // The row comes from the shown list but is used on the stored one, so this relies on render()
    // keeping both in the same order.
    changed.programs.removeAt(row);
    save([&] { _renter.setSettings(changed); });
}

// An error message stays through changes to the other settings, as render() does not touch it;
// only a later success hides it.
void SettingsPanel::setStartAtSignIn(bool enabled)
{
    QString error;
    if (_renter.setStartsAtSignIn(enabled, &error)) {
        _signInError->hide();
    } else {
        // A failure that comes without a reason still gets a sentence, so the label is never shown
        // empty.
        _signInError->setText(error.isEmpty() ? tr("The start at sign-in could not be changed.") : error);
        _signInError->show();
    }
    // The tick is set from the actual state, not from what was asked. If the user ticks the box
    // and the change fails with the start still off, it goes back to unticked; the blocker keeps
    // that correction from calling this method again.
    const QSignalBlocker block(_startAtSignIn);
    _startAtSignIn->setChecked(_renter.startsAtSignIn());
}

void SettingsPanel::placeCard()
{
    centreCard(kMaxCardWidth);
}

} // namespace quorix
