#pragma once

#include <QWidget>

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
// beside the card; Tab stays inside the card while it is open.
class SettingsPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPanel)
public:
    static constexpr int kMaxCardWidth = 400;
    static constexpr int kMargin = 8;

    // The host is the window's top-level widget; the overlay covers it whole.
    SettingsPanel(AutoRenter& renter, std::function<void()> onDismiss, QWidget* host);

    QWidget* card() const;
    QCheckBox* enabledBox() const { return _enabled; }
    QSpinBox* minutesBox() const { return _minutes; }
    QListWidget* programList() const { return _programs; }
    QLineEdit* programField() const { return _programField; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildCard();
    QCheckBox* checkBox(const QString& label, QWidget* parent);
    void render();
    void save(const std::function<void()>& change);
    void addProgram();
    void removeProgram();
    void setStartAtSignIn(bool enabled);
    void place();
    void dismiss();

    AutoRenter& _renter;
    std::function<void()> _onDismiss;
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
