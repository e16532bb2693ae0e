/*
 * Decides, one machine reading at a time, whether an automatic session is started, ended or left
 * alone. evaluate() discards an impossible idle time and passes the reading to decide(), which
 * settles requests in flight, updates whether the owner is away, and then walks a fixed order of
 * gates where the first that applies names the status. Between readings the event calls change the
 * same state: the requests, the hold on the next START and the presence flags. Times are handed in
 * by the caller, so no clock is read here.
 */
#include "state/AutoRentPolicy.h"

#include "common/Timings.h"

#include <algorithm>

namespace quorix {
namespace {

using std::chrono::milliseconds;

milliseconds between(const QDateTime& from, const QDateTime& to)
{
    return milliseconds(from.msecsTo(to));
}

bool ownSession(const AutoRentObservation& reading)
{
    return reading.origin == SessionOrigin::Automatic && reading.rental != RentalState::Idle;
}

QString minutesText(int minutes)
{
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

} // namespace

AutoRentPolicy::AutoRentPolicy(AutoRentSettings settings)
    : _settings(std::move(settings))
{
}

void AutoRentPolicy::setSettings(const AutoRentSettings& settings)
{
    _settings = settings;
}

bool AutoRentPolicy::programMatches(const QString& listed, const QString& running)
{
    // The namespace must be spelled out: inside the class the bare name finds this static member
    // first, and the call would recurse without end.
    return quorix::programMatches(listed, running);
}

MachineSources AutoRentPolicy::neededSources() const
{
    MachineSources needed = MachineSource::Idle | MachineSource::Lock;
    if (_settings.notFullScreen)
        needed |= MachineSource::FullScreen;
    if (_settings.notOnBattery)
        needed |= MachineSource::Power;
    if (!_settings.programs.isEmpty())
        needed |= MachineSource::Programs;
    return needed;
}

bool AutoRentPolicy::hasOwnSession() const
{
    return _ownSession || _startRequested.has_value();
}

// Rules are tried in the order full screen, programs, battery, and the first match gives the
// status and the reason, so with a full-screen game on battery the owner is told of the full
// screen.
std::optional<AutoRentPolicy::Blocker> AutoRentPolicy::blocker(const AutoRentObservation& reading) const
{
    using Kind = AutoRentStatus::Kind;
    // A blocker that could not be read blocks nothing (and holds everything: see decide()).
    const MachineSources readable = ~reading.unreadable;
    if (_settings.notFullScreen && reading.fullScreen && readable.testFlag(MachineSource::FullScreen))
        return Blocker{Kind::FullScreen, {}, QStringLiteral("a full-screen program is open")};
    for (const QString& listed : readable.testFlag(MachineSource::Programs) ? _settings.programs : QStringList()) {
        for (const QString& running : reading.runningPrograms) {
            if (programMatches(listed, running)) {
                const QString program = listed.trimmed();
                return Blocker{Kind::ProgramRunning, program, program + QStringLiteral(" is running")};
            }
        }
    }
    if (_settings.notOnBattery && reading.onBattery.value_or(false) && readable.testFlag(MachineSource::Power))
        return Blocker{Kind::OnBattery, {}, QStringLiteral("on battery power")};
    return std::nullopt;
}

void AutoRentPolicy::observePresence(const AutoRentObservation& reading)
{
    // Back: the session unlocked, or input since the last reading (the idle time went down, or is short).
    bool back = _wasLocked && !reading.locked;
    if (!reading.locked && reading.idle) {
        // With a last idle time of 60 seconds, a reading of 40 means input came in between, so the
        // owner is back; a reading of 4 means so even with nothing to compare.
        if (*reading.idle < kInputSeen || (_lastIdle && *reading.idle < *_lastIdle))
            back = true;
    }
    if (back) {
        _away = false;
        _ownerEnded = false;
        _presenceReason = QStringLiteral("you're back");
    }

    // Away: locked, or no input for the chosen minutes; after a wake-up only time since then counts.
    const milliseconds threshold = std::chrono::minutes(_settings.awayMinutes);
    const std::optional<milliseconds> sinceResume =
        _resumedAt ? std::optional(between(*_resumedAt, reading.now)) : std::nullopt;
    bool awayNow = false;
    QString why;
    if (reading.locked) {
        // Without a wake-up on record a lock means away at once; after one, the chosen minutes
        // must pass first.
        awayNow = !sinceResume || *sinceResume >= threshold;
        why = QStringLiteral("the session is locked");
    } else if (reading.idle) {
        // With 10 minutes chosen, a wake-up 3 minutes ago and a reported idle time of 45 minutes,
        // 3 minutes count and the owner is not yet away.
        const milliseconds idle = sinceResume ? std::min(*reading.idle, *sinceResume) : *reading.idle;
        awayNow = idle >= threshold;
        why = QStringLiteral("no input for ") + minutesText(_settings.awayMinutes);
    }
    // Once away, the owner stays away until a sign of return or a wake-up, and the first reason is
    // kept: locking the screen after ten idle minutes does not change it.
    if (awayNow && !_away) {
        _away = true;
        _presenceReason = why;
    }
    // An unreadable idle time leaves the last one to compare with: less idle later still means input.
    if (reading.idle)
        _lastIdle = reading.idle;
    _wasLocked = reading.locked;
}

std::optional<QDateTime> AutoRentPolicy::heldBackUntil(const QDateTime& now) const
{
    std::optional<QDateTime> until;
    if (_holdUntil && *_holdUntil > now)
        until = _holdUntil;
    if (_starts.size() >= kStartsPerHour) {
        // The sixth START from the end must be an hour old before another fits: with STARTs at
        // 10:00, 10:08, 10:16, 10:24, 10:32 and 10:40 the cap ends at 11:00.
        const QDateTime capEnds = _starts.at(_starts.size() - kStartsPerHour).addSecs(3600);
        if (capEnds > now && (!until || capEnds > *until))
            until = capEnds;
    }
    return until;
}

void AutoRentPolicy::failed(const QDateTime& now)
{
    _failWait = nextBackOff(_failWait, kFirstWait, kLongestWait);
    const QDateTime until = now.addMSecs(_failWait.count());
    // The hold is pushed later but not earlier, so a failure's short wait cannot cut short a
    // longer one already set.
    if (!_holdUntil || until > *_holdUntil)
        _holdUntil = until;
}

AutoRentStatus AutoRentPolicy::status(AutoRentStatus::Kind kind) const
{
    AutoRentStatus shown;
    shown.kind = kind;
    shown.awayMinutes = _settings.awayMinutes;
    return shown;
}

AutoRentPolicy::Decision AutoRentPolicy::evaluate(const AutoRentObservation& observed)
{
    AutoRentObservation reading = observed;
    // An idle time out of bounds is a desktop's mistake, not a return or a year away.
    if (reading.idle && !checkedIdleTime(reading.idle->count())) {
        // Marking the source unreadable as well makes decide() hold an unlocked reading, where a
        // merely absent idle time would pass as nothing to report.
        reading.idle.reset();
        reading.unreadable |= MachineSource::Idle;
    }
    Decision decision = decide(reading);
    _shown = decision.status;
    return decision;
}

// Repeats the last status with no action. Off, unavailable, paused and not ready fall to the
// default because decide() has already passed those gates when it comes here, so showing them
// again would be stale.
AutoRentPolicy::Decision AutoRentPolicy::held() const
{
    using Kind = AutoRentStatus::Kind;
    Decision decision;
    switch (_shown.kind) {
    case Kind::WaitingForAway:
    case Kind::FullScreen:
    case Kind::ProgramRunning:
    case Kind::OnBattery:
    case Kind::OwnerEnded:
    case Kind::HeldBack:
    case Kind::Renting:
        decision.status = _shown;
        break;
    default:
        decision.status = status(Kind::WaitingForAway);
        break;
    }
    return decision;
}

AutoRentPolicy::Decision AutoRentPolicy::decide(const AutoRentObservation& reading)
{
    using Kind = AutoRentStatus::Kind;
    const QDateTime& now = reading.now;
    while (!_starts.isEmpty() && _starts.first().addSecs(3600) <= now)
        _starts.removeFirst();

    const bool own = ownSession(reading);
    // Requests that came to something, or to nothing for too long.
    if (_startRequested) {
        if (own && reading.rental != RentalState::Starting) {
            _startRequested.reset();
        } else if (!own && between(*_startRequested, now) >= kRequestPatience) {
            _startRequested.reset();
            failed(now);
        }
    }
    _ownSession = own;
    // Forgetting an END after kRequestPatience lets endOwn ask once more for a session that is
    // still running.
    if (_endRequested && (!own || between(*_endRequested, now) >= kRequestPatience))
        _endRequested.reset();

    // Whether the owner is away needs the lock, and the idle time unless the session is locked.
    const MachineSources unreadable = reading.unreadable & neededSources();
    const bool presenceUnreadable = unreadable.testFlag(MachineSource::Lock) ||
                                    (unreadable.testFlag(MachineSource::Idle) && !reading.locked);
    // Skipping the update keeps the last readable lock and idle time, so a session locked before
    // the gap and unlocked after it is still seen as a return.
    if (!presenceUnreadable)
        observePresence(reading);

    Decision decision;
    // Sets the status in any case, but asks for an END just for the policy's own session, once it
    // is Renting and with no END in flight; one still Starting is ended on a later reading.
    const auto endOwn = [&](Kind kind, const QString& reason) {
        decision.status = status(kind);
        if (own && reading.rental == RentalState::Renting && !_endRequested) {
            decision.action = Action::End;
            decision.reason = reason;
            _endRequested = now;
            const QDateTime until = now.addSecs(std::chrono::seconds(kAfterEnd).count());
            if (!_holdUntil || until > *_holdUntil)
                _holdUntil = until;
        }
        return decision;
    };

    // The gates down to the blockers come before the check for unreadable sources, so turning the
    // setting off, a pause or a found blocker ends a session even when the rest could not be read.
    if (!_settings.enabled)
        return endOwn(Kind::Off, QStringLiteral("automatic renting was turned off"));
    if (!reading.available)
        return endOwn(Kind::Unavailable, QStringLiteral("this desktop no longer tells whether you're away"));
    // The owner's pause is named before anything else that keeps renting from starting.
    if (reading.pausedUntil && *reading.pausedUntil > now) {
        endOwn(Kind::Paused, QStringLiteral("paused"));
        decision.status.pausedUntil = *reading.pausedUntil;
        return decision;
    }
    if (!reading.signedIn || !reading.gpuKnown)
        return endOwn(Kind::NotReady, QStringLiteral("signed out, or no GPU record"));
    if (const std::optional<Blocker> found = blocker(reading)) {
        endOwn(found->kind, found->reason);
        decision.status.program = found->program;
        return decision;
    }
    // Idle and Lock are masked out because presenceUnreadable has judged them: on a locked session
    // an unreadable idle time holds nothing back.
    if (unreadable & ~MachineSources(MachineSource::Idle | MachineSource::Lock) || presenceUnreadable)
        return held();
    if (own) {
        if (!_away)
            return endOwn(Kind::WaitingForAway, _presenceReason);
        decision.status = status(Kind::Renting);
        return decision;
    }
    // A session of the owner's, or one still closing: the policy waits.
    if (reading.rental != RentalState::Idle) {
        decision.status = status(Kind::WaitingForAway);
        return decision;
    }
    if (_ownerEnded) {
        decision.status = status(Kind::OwnerEnded);
        return decision;
    }
    if (!_away) {
        decision.status = status(Kind::WaitingForAway);
        return decision;
    }
    if (_startRequested) {
        decision.status = status(Kind::Renting);
        return decision;
    }
    if (const std::optional<QDateTime> until = heldBackUntil(now)) {
        decision.status = status(Kind::HeldBack);
        decision.status.nextTry = *until;
        return decision;
    }
    decision.action = Action::Start;
    decision.reason = _presenceReason;
    decision.status = status(Kind::Renting);
    _startRequested = now;
    // Counted when asked for, so a START that later fails uses up one of the hour's places too.
    _starts.append(now);
    return decision;
}

void AutoRentPolicy::startFinished(SessionOrigin origin, bool opened, const QDateTime& now)
{
    if (origin != SessionOrigin::Automatic)
        return;
    _startRequested.reset();
    if (opened) {
        _failWait = milliseconds(0);
        _ownSession = true;
    } else {
        failed(now);
    }
}

void AutoRentPolicy::startNotHeard(const QDateTime& now)
{
    _startRequested.reset();
    failed(now);
}

void AutoRentPolicy::sessionEnded(SessionOrigin startedBy, SessionOrigin endedBy, const QDateTime& now)
{
    if (startedBy != SessionOrigin::Automatic)
        return;
    _ownSession = false;
    _endRequested.reset();
    if (endedBy == SessionOrigin::Owner)
        _ownerEnded = true;
    const QDateTime until = now.addSecs(std::chrono::seconds(kAfterEnd).count());
    if (!_holdUntil || until > *_holdUntil)
        _holdUntil = until;
}

void AutoRentPolicy::machineResumed(const QDateTime& now)
{
    _resumedAt = now;
    // With the owner no longer counted as away, the next readable reading ends a policy session
    // that ran through the sleep.
    _away = false;
    _presenceReason = QStringLiteral("the machine woke from sleep");
    // Readings from before the sleep say nothing about input since.
    _lastIdle.reset();
    _wasLocked = false;
}

} // namespace quorix
