#pragma once

#include "common/Timings.h"
#include "state/AutoRentPolicy.h"
#include "state/AutoRentStatus.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace quorix {

class PreferencesStore;

// How often AutoRenter reads the machine while automatic renting is on.
struct AutoRentPolling
{
    // While the policy's own START or session is under way: a return ends it within a few seconds.
    std::chrono::milliseconds ownSession{2000};
    std::chrono::milliseconds otherwise{5000};
};

// Automatic renting as the program runs it: the owner's settings (kept in the preferences store), a
// pause that survives a restart, the policy, and the readings that feed it on a timer that runs only
// while the setting is on. Its STARTs and ENDs go through TrayBridge like the tray's own (with a tray
// notification each, when the owner wants them), and what it is doing is published there for the tray
// and the dashboard.
class AutoRenter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoRenter)
public:
    // What the machine tells (the shell builds these from the platform's functions). Empty functions
    // read as "nothing to tell": no idle time, not locked, no full screen, no battery, no programs.
    struct Sources
    {
        std::function<bool()> available;
        std::function<std::optional<std::chrono::milliseconds>()> idleTime;
        std::function<bool()> locked;
        std::function<bool()> fullScreen;
        std::function<std::optional<bool>()> onBattery;
        std::function<QStringList()> runningPrograms;
        // The entry that starts the program at sign-in (read and written by the settings panel).
        std::function<bool()> startAtSignIn;
        std::function<bool(bool enabled, QString* error)> setStartAtSignIn;
    };
    using PollTimings = AutoRentPolling;

    static inline const QString kEnabledKey = QStringLiteral("autoRent");
    static inline const QString kAwayMinutesKey = QStringLiteral("autoRentAwayMinutes");
    static inline const QString kNotOnBatteryKey = QStringLiteral("autoRentNotOnBattery");
    static inline const QString kNotFullScreenKey = QStringLiteral("autoRentNotFullScreen");
    static inline const QString kProgramsKey = QStringLiteral("autoRentPrograms");
    static inline const QString kNotifyKey = QStringLiteral("autoRentNotify");
    static inline const QString kPausedUntilKey = QStringLiteral("autoRentPausedUntil");
    // How long the tray's pause lasts.
    static constexpr std::chrono::hours kPause{1};

    AutoRenter(PreferencesStore& store,
               Sources sources,
               WallClock clock = systemClock(),
               PollTimings timings = {},
               QObject* parent = nullptr);
    ~AutoRenter() override;

    // The one the shell made, for the tray and the dashboard; null where none was made (most tests).
    static AutoRenter* current();
    static void setCurrent(AutoRenter* renter);

    // The settings as stored; values out of range or of the wrong type read as their defaults.
    static AutoRentSettings readSettings(const PreferencesStore& store);
    const AutoRentSettings& settings() const { return _policy.settings(); }
    // Writes them to the store in one step, then applies them. False when the file could not be written
    // (they apply all the same for this run).
    bool setSettings(AutoRentSettings settings);
    bool setEnabled(bool enabled);

    bool isAvailable() const;

    // The pause: no automatic START (and the policy's session ends) until it runs out, across restarts.
    bool isPaused() const;
    std::optional<QDateTime> pausedUntil() const;
    void pause(std::chrono::milliseconds length = kPause);
    void resume();

    // Whether the start-at-sign-in entry exists, and writing it; false with a message when it cannot.
    bool startsAtSignIn() const;
    bool setStartsAtSignIn(bool enabled, QString* error = nullptr);

    // The dashboard knows the GPU (a START can be sent) or no longer does.
    void setGpuKnown(bool known);
    // The machine woke from sleep.
    void machineResumed();
    // Reads the machine and asks the policy now (the timer does this on its own).
    void poll();

    const AutoRentStatus& status() const { return _status; }
    const AutoRentPolicy& policy() const { return _policy; }
    // Null while the setting is off.
    QTimer* pollTimer() const { return _timer; }

signals:
    void settingsChanged();
    void pauseChanged();
    void statusChanged(const quorix::AutoRentStatus& status);

private:
    AutoRentObservation observe() const;
    // Asks for the decision's START or END; false when a START reached no dashboard.
    bool act(const AutoRentPolicy::Decision& decision);
    void publish(const AutoRentStatus& status);
    void schedule();
    void readPause();

    PreferencesStore& _store;
    Sources _sources;
    WallClock _clock;
    PollTimings _timings;
    AutoRentPolicy _policy;
    std::optional<QDateTime> _pausedUntil;
    bool _gpuKnown = false;
    AutoRentStatus _status;
    QTimer* _timer = nullptr;
};

} // namespace quorix
