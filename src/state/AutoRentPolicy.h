#pragma once

#include "common/MachineReading.h"
#include "state/AutoRentStatus.h"
#include "state/RentalState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quorix {

// What the owner chose for automatic renting (kept in the preferences store by AutoRenter).
struct AutoRentSettings
{
    static constexpr int kMinAwayMinutes = 1;
    static constexpr int kMaxAwayMinutes = 120;
    static constexpr int kDefaultAwayMinutes = 10;

    bool enabled = false;
    int awayMinutes = kDefaultAwayMinutes;
    bool notOnBattery = true;
    bool notFullScreen = true;
    QStringList programs; // names that pause renting while one of them runs, as the owner typed them
    bool notify = true;

    friend bool operator==(const AutoRentSettings&, const AutoRentSettings&) = default;
};

// One reading of the machine and the client, taken when the policy is asked.
struct AutoRentObservation
{
    QDateTime now;
    bool available = true;                         // the desktop tells idle time or lock at all
    std::optional<std::chrono::milliseconds> idle; // time since the last input; nullopt: nothing tells
    bool locked = false;
    bool fullScreen = false;
    std::optional<bool> onBattery; // nullopt: no battery, or nothing tells
    QStringList runningPrograms;   // executable names as the system lists them
    // What was asked of the machine and could not be read this time (no answer in time, an answer out
    // of bounds). A rule that needs one of them neither starts nor ends anything on this reading.
    MachineSources unreadable;
    std::optional<QDateTime> pausedUntil;
    bool signedIn = false;
    bool gpuKnown = false;
    RentalState rental = RentalState::Idle;
    SessionOrigin origin = SessionOrigin::Owner;
};

// When the client rents the GPU out on its own: a START once the owner has been away (no input for the
// chosen minutes, or the session locked) and nothing blocks it, an END of that session as soon as the
// owner is back or something blocks it. Sessions the owner started are never touched. A reading that
// a rule needs and that could not be read holds everything as it is: no START, no END, the same status.
// Pure: it reads only what it is handed (the time included) and keeps what it has seen between readings,
// so a table of readings and events drives it the same way every time.
class AutoRentPolicy final
{
public:
    enum class Action { None, Start, End };
    struct Decision
    {
        Action action = Action::None;
        QString reason; // for the log line of a START or END
        AutoRentStatus status;
    };

    // Input this recent counts as the owner being back, even without an earlier reading to compare with.
    static constexpr std::chrono::seconds kInputSeen{5};
    // After an automatic END, no automatic START for this long.
    static constexpr std::chrono::minutes kAfterEnd{2};
    // A refused or failed automatic START waits this long, doubling up to kLongestWait.
    static constexpr std::chrono::minutes kFirstWait{5};
    static constexpr std::chrono::minutes kLongestWait{60};
    // At most this many automatic STARTs in any hour.
    static constexpr int kStartsPerHour = 6;
    // A START or END that has not come to anything after this long is taken as failed.
    static constexpr std::chrono::minutes kRequestPatience{3};

    explicit AutoRentPolicy(AutoRentSettings settings = {});

    const AutoRentSettings& settings() const { return _settings; }
    void setSettings(const AutoRentSettings& settings);

    // One reading: what to do now, why, and what to show.
    Decision evaluate(const AutoRentObservation& reading);
    // What a reading needs of the machine with these settings: idle time and lock always, the rest as
    // the settings ask.
    MachineSources neededSources() const;

    // What became of the requests and the sessions (all of them; the policy picks its own).
    void startFinished(SessionOrigin origin, bool opened, const QDateTime& now);
    void sessionEnded(SessionOrigin startedBy, SessionOrigin endedBy, const QDateTime& now);
    // The request the policy made reached nobody (no dashboard): counted as a failed START.
    void startNotHeard(const QDateTime& now);
    // The machine woke up: time asleep is not time away.
    void machineResumed(const QDateTime& now);

    bool isOwnerAway() const { return _away; }
    bool isWaitingForOwnerReturn() const { return _ownerEnded; }
    // The policy's session is opening or running (as far as its own requests and the readings tell).
    bool hasOwnSession() const;

    // Whether a program the owner listed is the running one: case-insensitive, with or without ".exe",
    // and a name cut to the 15 characters Linux keeps of a process's name matches the longer one.
    static bool programMatches(const QString& listed, const QString& running);

private:
    struct Blocker
    {
        AutoRentStatus::Kind kind;
        QString program;
        QString reason;
    };
    Decision decide(const AutoRentObservation& reading);
    std::optional<Blocker> blocker(const AutoRentObservation& reading) const;
    Decision held() const;
    void observePresence(const AutoRentObservation& reading);
    std::optional<QDateTime> heldBackUntil(const QDateTime& now) const;
    void failed(const QDateTime& now);
    AutoRentStatus status(AutoRentStatus::Kind kind) const;

    AutoRentSettings _settings;
    // What was seen of the owner.
    bool _away = false;
    QString _presenceReason; // why the owner counts as away, or as back
    std::optional<std::chrono::milliseconds> _lastIdle;
    bool _wasLocked = false;
    std::optional<QDateTime> _resumedAt;
    // The owner ended one of the policy's sessions: no START until they were back and away again.
    bool _ownerEnded = false;
    // Requests in flight.
    std::optional<QDateTime> _startRequested;
    std::optional<QDateTime> _endRequested;
    bool _ownSession = false;
    // Holds on the next START.
    std::optional<QDateTime> _holdUntil;
    std::chrono::milliseconds _failWait{0};
    QList<QDateTime> _starts; // the automatic STARTs of the last hour
    AutoRentStatus _shown;    // what the last decision showed
};

} // namespace quorix
