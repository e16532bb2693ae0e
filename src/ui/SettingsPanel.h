#pragma once

#include "ui/widgets/Overlay.h"

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace quorix {

class AutoRenter;
class Card;
class TextButton;

// The settings: an overlay over the whole window with a card that holds automatic renting's settings
// ("Rent while I'm away", the minutes, what pauses it, the notifications) and "Start Quorix when I sign
// in". Each change is written at once through AutoRenter. Closes on Esc, its close button or a click
// beside the card; Tab stays inside the card while it is open (Overlay).
class SettingsPanel final : public Overlay
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPanel)
public:
    static constexpr int kMaxCardWidth = 400;

    // The host is the window's top-level widget; the overlay covers it whole.
    SettingsPanel(AutoRenter& renter, std::function<void()> onDismiss, QWidget* host);

    QCheckBox* enabledBox() const { return _enabled; }
    QSpinBox* minutesBox() const { return _minutes; }
    QListWidget* programList() const { return _programs; }
    QLineEdit* programField() const { return _programField; }

protected:
    void placeCard() override;

private:
    void buildCard();
    QCheckBox* checkBox(const QString& label, QWidget* parent);
    void render();
    void save(const std::function<void()>& change);
    void addProgram();
    void removeProgram();
    void setStartAtSignIn(bool enabled);

    AutoRenter& _renter;
    Card* _card;
    QCheckBox* _enabled = nullptr;
    QLabel* _unavailable = nullptr;
    QSpinBox* _minutes = nullptr;
    QCheckBox* _notOnBattery = nullptr;
    QCheckBox* _notFullScreen = nullptr;
    QListWidget* _programs = nullptr;
    QLineEdit* _programField = nullptr;
    TextButton* _add = nullptr;
    TextButton* _remove = nullptr;
    QCheckBox* _notify = nullptr;
    QCheckBox* _startAtSignIn = nullptr;
    QLabel* _signInError = nullptr;
};

} // namespace quorix
