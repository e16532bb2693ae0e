#pragma once

#include "common/MachineReading.h"
#include "common/Throttle.h"
#include "common/Timings.h"
#include "state/AutoRentPolicy.h"
#include "state/AutoRentStatus.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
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
    // What the machine tells (the shell connects these to the platform's reader). An empty `read`
    // reads as "nothing to tell": no idle time, not locked, no full screen, no battery, no programs.
    struct Sources
    {
        using Answer = std::function<void(const MachineReading&)>;
        std::function<bool()> available;
        // Reads what the question names and hands the one reading to `answer` on this thread, at once or
        // later. One that has not come within kReadingPatience counts as "cannot read" for that poll.
        std::function<void(const MachineQuestion& question, Answer answer)> read;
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
    // How long a poll waits for the machine's reading (the platform answers within about half of it).
    static constexpr std::chrono::milliseconds kReadingPatience{1500};
    // Polls for what the machine told (lock, unlock, wake-up) come at most once per window.
    static constexpr std::chrono::milliseconds kEventWindow{2000};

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
    // The machine told something (a lock or an unlock): polled at once, or once the window ends.
    void machineChanged();
    // Reads the machine and asks the policy once the reading came (the timer does this on its own). At
    // most one reading is out: a poll asked for meanwhile follows it.
    void poll();
    bool isReading() const { return _reading; }

    const AutoRentStatus& status() const { return _status; }
    const AutoRentPolicy& policy() const { return _policy; }
    // Null while the setting is off.
    QTimer* pollTimer() const { return _timer; }

signals:
    void settingsChanged();
    void pauseChanged();
    void statusChanged(const quorix::AutoRentStatus& status);

private:
    AutoRentObservation observe(const MachineReading& machine) const;
    MachineQuestion question() const;
    void answered(quint64 round, const MachineReading& reading);
    // The reading as the settings of now read it: what they need that was not asked cannot be read.
    MachineReading asAsked(MachineReading reading) const;
    void readingLate();
    void decide(const MachineReading& reading);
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
    // The reading that is out.
    bool _reading = false;
    bool _pollAgain = false;
    quint64 _round = 0;
    MachineSources _asked;
    QStringList _askedPrograms;
    QTimer* _readingDeadline = nullptr;
    std::unique_ptr<Throttle> _events;
};

} // namespace quorix
