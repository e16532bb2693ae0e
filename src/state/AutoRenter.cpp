/*
 * Drives the rent policy: it keeps the settings and the pause in the store, asks the machine for
 * readings and carries out what the policy decides. A poll builds a question and sends it to the
 * sources, and the answer or the deadline leads through asAsked() to decide(), which evaluates,
 * acts through the tray bridge, publishes the status and sets the timer for the next poll. One
 * reading is out at a time, and a poll that comes meanwhile is run after it. Reports of finished
 * STARTs and ended sessions reach the policy at once and are followed by a queued poll.
 */
#include "state/AutoRenter.h"

#include "common/Log.h"
#include "state/TrayBridge.h"
#include "storage/PreferencesStore.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quorix {
namespace {

// The program list is the owner's typing: bounded, so a damaged file cannot make every reading slow.
constexpr qsizetype kMaxPrograms = 64;
constexpr qsizetype kMaxProgramName = 260;

AutoRenter* currentRenter = nullptr;

const QString kLogTag = QStringLiteral("[AUTO_RENT] ");

// Keeps the first spelling and the order, without regard to case: " Game.exe", "game.EXE" and a
// blank line become just "Game.exe". Loading and saving both pass through here, so the lists
// compare alike.
QStringList cleanPrograms(const QStringList& names)
{
    QStringList clean;
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty() || trimmed.size() > kMaxProgramName || clean.contains(trimmed, Qt::CaseInsensitive))
            continue;
        clean << trimmed;
        if (clean.size() == kMaxPrograms)
            break;
    }
    return clean;
}

QString sentence(QString reason)
{
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return reason + u'.';
}

} // namespace

AutoRenter::AutoRenter(PreferencesStore& store, Sources sources, WallClock clock, PollTimings timings, QObject* parent)
    : QObject(parent)
    , _store(store)
    , _sources(std::move(sources))
    , _clock(std::move(clock))
    , _timings(timings)
    , _policy(readSettings(store))
    , _readingDeadline(new QTimer(this))
    , _events(std::make_unique<Throttle>(kEventWindow, [this] { poll(); }))
{
    _readingDeadline->setSingleShot(true);
    connect(_readingDeadline, &QTimer::timeout, this, &AutoRenter::readingLate);
    readPause();
    TrayBridge& bridge = TrayBridge::instance();
    // Polled from the event loop, not inside the session's own signal: a START or END asked for from
    // within its report would run while the session is still changing.
    const auto pollSoon = [this] { QMetaObject::invokeMethod(this, &AutoRenter::poll, Qt::QueuedConnection); };
    connect(&bridge, &TrayBridge::rentalChanged, this, [this] { schedule(); });
    connect(&bridge, &TrayBridge::startFinished, this, [this, pollSoon](SessionOrigin origin, bool opened) {
        _policy.startFinished(origin, opened, _clock());
        if (origin == SessionOrigin::Automatic && !opened)
            logLine(kLogTag + QStringLiteral("START did not open a session"));
        pollSoon();
    });
    connect(&bridge, &TrayBridge::sessionEnded, this,
            [this, pollSoon](SessionOrigin startedBy, SessionOrigin endedBy, bool) {
                _policy.sessionEnded(startedBy, endedBy, _clock());
                pollSoon();
            });
    schedule();
    if (settings().enabled)
        pollSoon();
}

AutoRenter::~AutoRenter()
{
    // A renter that was replaced must not clear its successor's place.
    if (currentRenter == this)
        currentRenter = nullptr;
    TrayBridge::instance().publishAutoRent({});
}

AutoRenter* AutoRenter::current()
{
    return currentRenter;
}

void AutoRenter::setCurrent(AutoRenter* renter)
{
    currentRenter = renter;
}

AutoRentSettings AutoRenter::readSettings(const PreferencesStore& store)
{
    AutoRentSettings settings;
    settings.enabled = store.getBool(kEnabledKey).value_or(false);
    const qint64 minutes = store.getInt(kAwayMinutesKey).value_or(AutoRentSettings::kDefaultAwayMinutes);
    // Checked as 64 bits before the cast, so a huge stored number cannot wrap into the range. Out
    // of range here means the default: a stored 500 gives 10, while setSettings() clamps 500 to
    // 120.
    settings.awayMinutes = minutes >= AutoRentSettings::kMinAwayMinutes && minutes <= AutoRentSettings::kMaxAwayMinutes
                               ? static_cast<int>(minutes)
                               : AutoRentSettings::kDefaultAwayMinutes;
    settings.notOnBattery = store.getBool(kNotOnBatteryKey).value_or(true);
    settings.notFullScreen = store.getBool(kNotFullScreenKey).value_or(true);
    settings.programs = cleanPrograms(store.getString(kProgramsKey).value_or(QString()).split(u'\n'));
    settings.notify = store.getBool(kNotifyKey).value_or(true);
    return settings;
}

// Returns whether the store took the values; the policy follows the new settings either way.
// Clamping and cleaning come first so that what is stored, compared and used is the same.
bool AutoRenter::setSettings(AutoRentSettings settings)
{
    settings.awayMinutes =
        std::clamp(settings.awayMinutes, AutoRentSettings::kMinAwayMinutes, AutoRentSettings::kMaxAwayMinutes);
    settings.programs = cleanPrograms(settings.programs);
    const bool saved = _store.setValues({
        {kEnabledKey, settings.enabled},
        {kAwayMinutesKey, qint64(settings.awayMinutes)},
        {kNotOnBatteryKey, settings.notOnBattery},
        {kNotFullScreenKey, settings.notFullScreen},
        {kProgramsKey, settings.programs.join(u'\n')},
        {kNotifyKey, settings.notify},
    });
    // The save comes before this check, so repeating the same settings can still make up for a
    // failed save.
    if (settings == _policy.settings())
        return saved;
    const bool switched = settings.enabled != _policy.settings().enabled;
    _policy.setSettings(settings);
    if (switched)
        logLine(kLogTag + (settings.enabled ? QStringLiteral("on") : QStringLiteral("off")));
    schedule();
    emit settingsChanged();
    // With the setting just turned off, this poll is what leads to the END of a policy session
    // still running.
    poll();
    return saved;
}

bool AutoRenter::setEnabled(bool enabled)
{
    AutoRentSettings changed = settings();
    changed.enabled = enabled;
    return setSettings(changed);
}

bool AutoRenter::isAvailable() const
{
    return _sources.available && _sources.available();
}

// A pause that has already run out is kept as read; the next poll() finds it over and resume()
// removes the stored entry. Text that is not a date means no pause.
void AutoRenter::readPause()
{
    _pausedUntil.reset();
    const QDateTime until =
        QDateTime::fromString(_store.getString(kPausedUntilKey).value_or(QString()), Qt::ISODateWithMs);
    if (!until.isValid())
        return;
    const QDateTime now = _clock();
    // A pause is never longer than the tray's: a later time is a damaged entry or a clock put back.
    _pausedUntil = std::min(until, now.addSecs(std::chrono::seconds(kPause).count()));
}

bool AutoRenter::isPaused() const
{
    return _pausedUntil && *_pausedUntil > _clock();
}

std::optional<QDateTime> AutoRenter::pausedUntil() const
{
    return isPaused() ? _pausedUntil : std::nullopt;
}

void AutoRenter::pause(std::chrono::milliseconds length)
{
    _pausedUntil = _clock().addMSecs(length.count());
    // Stored in UTC so a change of time zone does not move the end of the pause.
    _store.setString(kPausedUntilKey, _pausedUntil->toUTC().toString(Qt::ISODateWithMs));
    logLine(kLogTag + QStringLiteral("paused until ") + _pausedUntil->toString(Qt::ISODate));
    emit pauseChanged();
    poll();
}

void AutoRenter::resume()
{
    const bool wasPaused = _pausedUntil.has_value();
    // Cleared before the poll below: poll() calls resume() when a pause has run out, and would go
    // round again if the time were still set.
    _pausedUntil.reset();
    if (_store.contains(kPausedUntilKey))
        _store.remove(kPausedUntilKey);
    if (wasPaused)
        emit pauseChanged();
    poll();
}

bool AutoRenter::startsAtSignIn() const
{
    return _sources.startAtSignIn && _sources.startAtSignIn();
}

bool AutoRenter::setStartsAtSignIn(bool enabled, QString* error)
{
    if (!_sources.setStartAtSignIn) {
        if (error)
            *error = tr("This system offers no way to start programs at sign-in.");
        return false;
    }
    return _sources.setStartAtSignIn(enabled, error);
}

void AutoRenter::setGpuKnown(bool known)
{
    if (known == _gpuKnown)
        return;
    _gpuKnown = known;
    if (settings().enabled)
        QMetaObject::invokeMethod(this, &AutoRenter::poll, Qt::QueuedConnection);
}

void AutoRenter::machineResumed()
{
    // Told even while the setting is off, so that turning it on later does not count the sleep as
    // time away.
    _policy.machineResumed(_clock());
    if (settings().enabled) {
        logLine(kLogTag + QStringLiteral("the machine woke from sleep: away time counts from now"));
        _events->trigger();
    }
}

void AutoRenter::machineChanged()
{
    if (settings().enabled)
        _events->trigger();
}

// An empty question makes poll() decide at once with no reading, which is how the off and
// unavailable cases are settled.
MachineQuestion AutoRenter::question() const
{
    MachineQuestion asked;
    const AutoRentSettings& chosen = settings();
    // Off, nothing of the machine is read; on, only what a setting asks about.
    if (!chosen.enabled || !isAvailable() || !_sources.read)
        return asked;
    asked.sources = _policy.neededSources();
    asked.programs = chosen.programs;
    return asked;
}

AutoRentObservation AutoRenter::observe(const MachineReading& machine) const
{
    const AutoRentSettings& chosen = settings();
    const TrayBridge& bridge = TrayBridge::instance();
    AutoRentObservation reading;
    reading.now = _clock();
    reading.signedIn = bridge.isSignedIn();
    reading.gpuKnown = _gpuKnown;
    reading.rental = bridge.rentalState();
    reading.origin = bridge.sessionOrigin();
    reading.pausedUntil = _pausedUntil;
    // The session fields are filled before this return, so the policy can still end its own
    // session when the setting is off.
    if (!chosen.enabled)
        return reading; // nothing of the machine is read while the setting is off
    reading.available = isAvailable();
    if (!reading.available)
        return reading;
    reading.idle = machine.idle;
    reading.locked = machine.locked;
    reading.fullScreen = machine.fullScreen;
    reading.onBattery = machine.onBattery;
    reading.runningPrograms = machine.runningPrograms;
    reading.unreadable = machine.unreadable;
    return reading;
}

void AutoRenter::poll()
{
    if (_pausedUntil && *_pausedUntil <= _clock()) {
        logLine(kLogTag + QStringLiteral("the pause is over"));
        resume();
        return;
    }
    if (_reading) {
        _pollAgain = true;
        return;
    }
    const MachineQuestion asked = question();
    if (!asked.sources) {
        decide({});
        return;
    }
    // Set, with the round and the deadline, before read() is called, so an answer that comes from
    // inside the call is accepted too.
    _reading = true;
    _asked = asked.sources;
    _askedPrograms = asked.programs;
    // If round 7 passes its deadline and round 8 is out, a late answer to 7 no longer matches and
    // is dropped.
    const quint64 round = ++_round;
    _readingDeadline->start(kReadingPatience);
    // The callback may run after this object is gone; the guarded pointer is null then.
    QPointer<AutoRenter> self(this);
    _sources.read(asked, [self, round](const MachineReading& reading) {
        if (self)
            self->answered(round, reading);
    });
}

void AutoRenter::answered(quint64 round, const MachineReading& reading)
{
    if (!_reading || round != _round)
        return; // came after its deadline: that poll is over
    _reading = false;
    _readingDeadline->stop();
    decide(asAsked(reading));
}

// With Idle and Lock asked and the battery rule switched on since, Power is marked unreadable
// instead of passing as no battery.
MachineReading AutoRenter::asAsked(MachineReading reading) const
{
    // The settings may have changed while the reading was out: a source they need now that the question
    // did not ask was not read, which is "cannot read", not "nothing"; so is the process list when a
    // program was listed since.
    reading.unreadable |= _policy.neededSources() & ~_asked;
    const QStringList& listed = settings().programs;
    if (std::any_of(listed.cbegin(), listed.cend(),
                    [this](const QString& program) { return !_askedPrograms.contains(program); }))
        reading.unreadable |= MachineSource::Programs;
    return reading;
}

void AutoRenter::readingLate()
{
    if (!_reading)
        return;
    _reading = false;
    MachineReading none;
    // Everything asked counts as unreadable, so the policy neither starts nor ends a session on
    // machine state; the off, pause and sign-in gates still work.
    none.unreadable = _asked;
    decide(asAsked(none));
}

void AutoRenter::decide(const MachineReading& reading)
{
    AutoRentPolicy::Decision decision = _policy.evaluate(observe(reading));
    // A START nobody heard changes what the policy waits for: ask it again for what to show.
    if (!act(decision))
        decision = _policy.evaluate(observe(reading));
    // After an unheard START this is the second decision's status; the action of that decision is
    // not carried out.
    publish(decision.status);
    schedule();
    if (_pollAgain) {
        _pollAgain = false;
        QMetaObject::invokeMethod(this, &AutoRenter::poll, Qt::QueuedConnection);
    }
}

// Returns false just for a START that reached no dashboard; the policy has then been told and its
// state has changed.
bool AutoRenter::act(const AutoRentPolicy::Decision& decision)
{
    TrayBridge& bridge = TrayBridge::instance();
    const bool notify = settings().notify;
    switch (decision.action) {
    case AutoRentPolicy::Action::None:
        return true;
    case AutoRentPolicy::Action::Start:
        logLine(kLogTag + QStringLiteral("START: ") + decision.reason);
        if (!bridge.requestStart(SessionOrigin::Automatic)) {
            logLine(kLogTag + QStringLiteral("START reached no dashboard"));
            _policy.startNotHeard(_clock());
            return false;
        }
        if (notify)
            bridge.requestNotification(tr("Renting started"),
                                       tr("Your GPU is rented out while you're away: %1.").arg(decision.reason));
        return true;
    case AutoRentPolicy::Action::End:
        logLine(kLogTag + QStringLiteral("END: ") + decision.reason);
        // No result is looked at here: if the session is still running after kRequestPatience, the
        // policy can ask for the END again.
        bridge.requestEnd(SessionOrigin::Automatic);
        if (notify)
            bridge.requestNotification(tr("Renting stopped"), sentence(decision.reason));
        return true;
    }
    return true;
}

void AutoRenter::publish(const AutoRentStatus& status)
{
    TrayBridge::instance().publishAutoRent(status);
    if (status == _status)
        return;
    _status = status;
    emit statusChanged(_status);
}

void AutoRenter::schedule()
{
    if (!settings().enabled) {
        delete _timer;
        _timer = nullptr;
        return;
    }
    const TrayBridge& bridge = TrayBridge::instance();
    // Both are asked because either can know first: the policy from the moment it asks for a
    // START, the bridge of a session no reading has shown the policy yet.
    const bool ownSession = _policy.hasOwnSession() || (bridge.sessionOrigin() == SessionOrigin::Automatic &&
                                                        bridge.rentalState() != RentalState::Idle);
    const std::chrono::milliseconds period = ownSession ? _timings.ownSession : _timings.otherwise;
    if (!_timer) {
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, &AutoRenter::poll);
    }
    // schedule() runs after every decision, so restarting a timer whose period is unchanged would
    // push the next poll back with each event.
    if (!_timer->isActive() || _timer->intervalAsDuration() != period)
        _timer->start(period);
}

} // namespace quorix
