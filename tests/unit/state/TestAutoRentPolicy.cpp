/*
 * Plays scripted timelines against AutoRentPolicy and checks, reading by reading, which action it
 * asks for and which status it shows. Time comes from a fixed start plus an offset, so hours of
 * waiting run in an instant. In each step the events come first, then the reading is evaluated,
 * then the simulated service reports the outcome back to the policy, which the next reading
 * depends on. Smaller table tests cover which settings block a START, switching the feature off,
 * matching program names and the text line built from a status.
 */
#include "state/AutoRentPolicy.h"
#include "state/AutoRentStatus.h"

#include <QTest>

using namespace quorix;
using Kind = AutoRentStatus::Kind;
using Action = AutoRentPolicy::Action;

namespace {

// What happens at one moment of a run: the reading's flags and the events just before it.
enum Flag : unsigned {
    Locked = 1U << 0,
    FullScreen = 1U << 1,
    Battery = 1U << 2,
    Game = 1U << 3,       // the listed program runs
    Unreadable = 1U << 4, // the idle time cannot be read
    Paused = 1U << 5,     // the owner paused automatic renting for an hour
    SignedOut = 1U << 6,
    Resumed = 1U << 7,     // the machine woke from sleep just before this reading
    OwnerStarts = 1U << 8, // the owner pressed START just before this reading (the service opens it)
    OwnerEnds = 1U << 9,   // the owner pressed END on the running session just before this reading
    Refused = 1U << 10,    // the service refuses an automatic START asked for at this reading
    NoAnswer = 1U << 11,   // an automatic START asked for at this reading never comes back
    // Asked of the machine but not read in time (or read as nonsense): "cannot read" for this reading.
    IdleLate = 1U << 12,
    // The late flags do not blank the value itself: with Locked | LockLate the reading still says
    // locked, and the policy has to disregard it because the source is marked unreadable.
    LockLate = 1U << 13,
    ScreenLate = 1U << 14,
    PowerLate = 1U << 15,
    ListLate = 1U << 16,
    // The check compares the whole status, not just its kind. On the first step of a run there is
    // nothing earlier, so it would compare with a default status.
    Holds = 1U << 17, // the reading must leave the status as the one before showed it
};

// 31,622,400 seconds, which still fits an int; one day more than a 365-day year, so it lies just
// past the longest idle time taken as real.
constexpr int kYearAndADay = 366 * 24 * 3600;

// One reading: seconds since the run began, the idle time in seconds, flags, and what the policy must do.
// kind, when given, is what it must show afterwards.
struct Step
{
    int at;
    // Signed, so that a run can send nonsense such as -5. It is not derived from at, so each
    // script has to keep the two consistent, and it is not passed on when Unreadable or IdleLate
    // is set.
    int idle;
    unsigned flags;
    Action expect;
    // Left out, the step checks the action alone and the shown kind may be anything.
    std::optional<Kind> kind = std::nullopt;
};
using Run = QList<Step>;

constexpr Action S = Action::Start;
constexpr Action E = Action::End;
constexpr Action _ = Action::None;

// The runs reach the policy's clock only through this value: a step at 4200 is 10:10 on this day.
const QDateTime kBegin = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// The rest of the client around the policy: the rental session as the service answers it.
struct Client
{
    // Assigning {} brings back these defaults, so after a session the state is Idle and the origin
    // reads Owner again.
    RentalState rental = RentalState::Idle;
    SessionOrigin origin = SessionOrigin::Owner;
};

} // namespace

// Needed by addColumn<Run>() and QFETCH, and it has to stand outside any namespace and before
// their first use.
Q_DECLARE_METATYPE(Run)

class TestAutoRentPolicy : public QObject
{
    Q_OBJECT

private slots:
    // The rows rely on the default away time being 10 minutes, since runs() does not set it: 599 s
    // of idle does nothing and 600 s starts. Changing that default breaks most of these numbers.
    void runs_data()
    {
        QTest::addColumn<Run>("run");
        // clang-format off

        QTest::newRow("away for the chosen minutes starts; input ends")
            << Run{{0, 0, 0, _, Kind::WaitingForAway}, {300, 300, 0, _}, {599, 599, 0, _},
                   {600, 600, 0, S, Kind::Renting},    {602, 602, 0, _, Kind::Renting}, {900, 900, 0, _},
                   {904, 3, 0, E, Kind::WaitingForAway}};
        // Once renting, only input ends it, however the idle time runs; once back, only a full
        // stretch away starts again.
        QTest::newRow("hysteresis")
            << Run{{0, 600, 0, S},  {2, 602, 0, _},  {3600, 4200, 0, _}, {3602, 2, 0, E},
                   {3900, 300, 0, _, Kind::WaitingForAway}, {3960, 10, 0, _}, {4549, 599, 0, _}, {4550, 600, 0, S}};
        // The END comes with 20 s of idle, so there was no input since the START at 10 s; the
        // unlocking alone ends the session.
        QTest::newRow("a locked session is away at once, unlocking is back")
            << Run{{0, 0, 0, _}, {10, 10, Locked, S}, {12, 12, Locked, _}, {20, 20, 0, E}};
        // The END at 10 s plus 120 s gives 130 s, so 129 s is still held back. The session is
        // locked meanwhile, which counts as away at once, so the pause is the one thing left to
        // wait for.
        QTest::newRow("no START for two minutes after an automatic END")
            << Run{{0, 600, 0, S}, {10, 1, 0, E}, {20, 11, Locked, _, Kind::HeldBack}, {129, 120, Locked, _},
                   {130, 121, Locked, S}};
        // Each wait counts from the latest refusal: 0 + 300 = 300, + 600 = 900, + 1200 = 2100, +
        // 2400 = 4500. Doubling again would give 80 minutes, but the wait is capped at 60, hence
        // 8100 and 11700. The steps one second earlier pin each limit from below.
        QTest::newRow("a refused START waits 5, 10, 20, 40 minutes, then an hour")
            << Run{{0, 0, Locked | Refused, S},         {299, 299, Locked, _, Kind::HeldBack},
                   {300, 300, Locked | Refused, S},     {899, 899, Locked, _},
                   {900, 900, Locked | Refused, S},     {2099, 2099, Locked, _},
                   {2100, 2100, Locked | Refused, S},   {4499, 4499, Locked, _},
                   {4500, 4500, Locked | Refused, S},   {8099, 8099, Locked, _},
                   {8100, 8100, Locked | Refused, S},   {11699, 11699, Locked, _},
                   {11700, 11700, Locked, S, Kind::Renting}};
        // Two refusals would make the next wait 20 minutes. The session opened at 900 s resets
        // that, so the refusal at 1030 s waits 300 s and the START comes at 1330 s. The 1030
        // itself is the END at 910 s plus the two-minute pause.
        QTest::newRow("an opened session starts the wait again from 5 minutes")
            << Run{{0, 0, Locked | Refused, S}, {300, 300, Locked | Refused, S}, {900, 900, Locked, S},
                   {910, 1, 0, E},              {1030, 120, Locked | Refused, S}, {1329, 419, Locked, _},
                   {1330, 420, Locked, S}};
        // With no answer the policy shows Renting although the rental stays Idle. At 180 s it
        // gives up and the first refusal wait begins there, not at the START: 180 + 300 = 480.
        QTest::newRow("a START that never comes back counts as refused after 3 minutes")
            << Run{{0, 0, Locked | NoAnswer, S}, {100, 100, Locked, _, Kind::Renting}, {180, 180, Locked, _},
                   {479, 479, Locked, _, Kind::HeldBack},  {480, 480, Locked, S}};
        // Six STARTs fall at 0, 130, 260, 390, 520 and 650 s. At 780 s the two-minute pause after
        // the last END is over, but a seventh would be too many. The hour slides: at 3600 s the
        // START at 0 s drops out and one more is allowed.
        QTest::newRow("at most six STARTs in any hour")
            << Run{{0, 0, Locked, S},      {10, 1, 0, E},        {130, 121, Locked, S}, {140, 1, 0, E},
                   {260, 121, Locked, S},  {270, 1, 0, E},       {390, 121, Locked, S}, {400, 1, 0, E},
                   {520, 121, Locked, S},  {530, 1, 0, E},       {650, 121, Locked, S}, {660, 1, 0, E},
                   {780, 121, Locked, _, Kind::HeldBack},        {3599, 2940, Locked, _},
                   {3600, 2941, Locked, S}};
        // Input, a lock, a full-screen program, battery and a pause all come by, and none may end
        // a session whose origin is the owner.
        QTest::newRow("the owner's own session is left alone")
            << Run{{0, 0, OwnerStarts, _},  {600, 600, 0, _}, {700, 1, 0, _},      {710, 2, Locked, _},
                   {720, 3, FullScreen, _}, {730, 1, Battery, _}, {740, 750, Paused, _}};
        // Ending the policy's session by hand: no START until the owner was seen back, even when
        // the machine is locked right away or the idle time passes the minutes again.
        QTest::newRow("the owner's END waits until back and away again")
            << Run{{0, 600, 0, S},
                   {10, 610, OwnerEnds, _, Kind::OwnerEnded},
                   {1200, 1800, 0, _, Kind::OwnerEnded},
                   {1210, 1810, Locked, _},
                   {1300, 1900, Locked, _, Kind::OwnerEnded},
                   {1302, 2, 0, _, Kind::WaitingForAway},
                   {1902, 600, 0, S}};
        // Here the idle time is simply absent and no source is marked unreadable, unlike the
        // IdleLate rows further down. The zeros in the idle column are never passed on, so they
        // must not act as input.
        QTest::newRow("an unreadable idle time neither starts nor ends")
            << Run{{0, 0, 0, _},  {600, 0, Unreadable, _}, {610, 610, 0, S}, {620, 0, Unreadable, _},
                   {630, 0, Unreadable, _}, {640, 640, 0, _}, {650, 2, 0, E}};
        // Time asleep is not time away: the minutes count again from the wake-up, even for a lock, and
        // a session that ran when the machine went to sleep ends.
        QTest::newRow("a wake-up is not time away")
            << Run{{0, 0, 0, _},
                   {3600, 3600, Resumed, _, Kind::WaitingForAway},
                   {3900, 3900, Locked, _},
                   {4199, 4199, 0, _},
                   {4200, 4200, 0, S},
                   {9000, 9000, Resumed, E},
                   {9600, 9600, Locked, S}};
        // The step at 200 s lies past the two-minute pause, which ended at 130 s, so there the
        // full-screen program alone holds the START. Once it closes, the 810 s of idle still count
        // and no new stretch away is needed.
        QTest::newRow("a full-screen program ends the policy's session and holds the next START")
            << Run{{0, 600, 0, S}, {10, 610, FullScreen, E, Kind::FullScreen}, {200, 800, FullScreen, _},
                   {210, 810, 0, S}};
        QTest::newRow("a listed program ends it too")
            << Run{{0, 600, 0, S}, {10, 610, Game, E, Kind::ProgramRunning}, {300, 900, Game, _, Kind::ProgramRunning},
                   {310, 910, 0, S}};
        QTest::newRow("on battery ends it too")
            << Run{{0, 600, 0, S}, {10, 610, Battery, E, Kind::OnBattery}, {300, 900, Battery, _},
                   {310, 910, 0, S}};
        QTest::newRow("a pause ends it and holds until it is over")
            << Run{{0, 600, 0, S}, {10, 610, Paused, E, Kind::Paused}, {3000, 3600, Paused, _, Kind::Paused},
                   {3700, 4300, 0, S}};
        // What cannot be read this time starts nothing, ends nothing and changes nothing on screen; it
        // is read again at the next poll.
        QTest::newRow("a late idle time neither starts nor ends")
            << Run{{0, 0, 0, _, Kind::WaitingForAway}, {600, 600, IdleLate | Holds, _}, {610, 610, 0, S},
                   {620, 1, IdleLate | Holds, _, Kind::Renting}, {630, 2, 0, E}};
        // At 10 s the input alone would end the session, but an unlocked screen is not certain. At
        // 200 s the pause after the END at 20 s is over, so the unreadable lock is what prevents
        // the START.
        QTest::newRow("a late lock holds, even with input")
            << Run{{0, 600, 0, S}, {10, 1, LockLate | Holds, _}, {20, 2, 0, E},
                   {200, 0, Locked | LockLate | Holds, _, Kind::WaitingForAway}, {210, 0, Locked, S}};
        // A lock means away whatever the idle time is, so the START at 10 s can do without it.
        // Once unlocked, the idle time decides again, and without it the session is kept.
        QTest::newRow("locked: a late idle time is not needed")
            << Run{{0, 0, 0, _}, {10, 0, Locked | IdleLate, S, Kind::Renting}, {20, 0, IdleLate | Holds, _},
                   {30, 3, 0, E}};
        // The first step has no Holds because no status was shown before it; it checks the kind
        // instead.
        QTest::newRow("a blocker that cannot be read holds the session and the next START")
            << Run{{0, 600, ScreenLate, _, Kind::WaitingForAway}, {10, 610, ListLate | Holds, _},
                   {20, 620, PowerLate | Holds, _}, {30, 630, 0, S},
                   {40, 640, ScreenLate | Holds, _, Kind::Renting}, {50, 650, ListLate | PowerLate | Holds, _},
                   {60, 660, FullScreen, E, Kind::FullScreen}};
        // One blocker known for certain is enough for an END, since no late answer could remove
        // it. At 20 s the session is already over, so the battery changes what is shown and asks
        // for nothing.
        QTest::newRow("a blocker that was read ends it, whatever else is late")
            << Run{{0, 600, 0, S}, {10, 610, Game | ScreenLate | IdleLate, E, Kind::ProgramRunning},
                   {20, 620, Battery | LockLate, _, Kind::OnBattery}};
        // A desktop's signed -5 read as unsigned is 584 million years; an idle time beyond a year is
        // no reading either way.
        QTest::newRow("an idle time out of bounds is no reading")
            << Run{{0, 0, 0, _}, {600, kYearAndADay, Holds, _, Kind::WaitingForAway}, {610, 610, 0, S},
                   {620, -5, Holds, _, Kind::Renting}, {630, -1, Holds, _}, {640, 640, 0, _}, {650, 0, 0, E}};
        QTest::newRow("signed out or without a GPU: nothing")
            << Run{{0, 600, SignedOut, _, Kind::NotReady}, {10, 610, SignedOut, _}, {20, 620, 0, S}};
        // clang-format on
    }

    // Plays one row with a fresh policy. A failing check returns from the test at once, so the
    // first wrong step is reported and the rest of the run is not played.
    void runs()
    {
        QFETCH(Run, run);
        AutoRentSettings settings;
        settings.enabled = true;
        settings.programs = {QStringLiteral("Racer.exe")};
        AutoRentPolicy policy(settings);
        Client client;
        AutoRentStatus shown;

        for (const Step& step : run) {
            const QDateTime now = kBegin.addSecs(step.at);
            // The checks sit in a loop and fail at the same source line for each step, so the
            // message has to carry the time that tells which step it was.
            const QByteArray where = "at " + QByteArray::number(step.at) + " s";
            // Reported before the reading is evaluated: otherwise the hours asleep would arrive as
            // plain idle time and start a session.
            if (step.flags & Resumed)
                policy.machineResumed(now);
            if (step.flags & OwnerStarts) {
                client = {RentalState::Renting, SessionOrigin::Owner};
                policy.startFinished(SessionOrigin::Owner, true, now);
            }
            if (step.flags & OwnerEnds) {
                // Guards the script itself: pressing END makes sense only while a session runs.
                QVERIFY2(client.rental == RentalState::Renting, where.constData());
                // The first argument is who opened the session, the second who ended it. This has
                // to come before the client is reset, because the reset puts the origin back to
                // Owner and the policy would not learn that its own session was ended by hand.
                policy.sessionEnded(client.origin, SessionOrigin::Owner, now);
                client = {};
            }

            // Built anew for each step, so no flag of an earlier reading leaks into this one; what
            // lasts between steps lives in the policy and in client.
            AutoRentObservation reading;
            reading.now = now;
            if (!(step.flags & (Unreadable | IdleLate)))
                reading.idle = std::chrono::seconds(step.idle);
            // Maps each late flag to the source it marks; several may be set in one step, and
            // their bits are joined in reading.unreadable.
            const std::pair<unsigned, MachineSource> late[] = {
                {IdleLate, MachineSource::Idle},         {LockLate, MachineSource::Lock},
                {ScreenLate, MachineSource::FullScreen}, {PowerLate, MachineSource::Power},
                {ListLate, MachineSource::Programs}};
            for (const auto& [flag, source] : late) {
                if (step.flags & flag)
                    reading.unreadable |= source;
            }
            reading.locked = step.flags & Locked;
            reading.fullScreen = step.flags & FullScreen;
            // Without the flag the value stays unset, as on a machine without a battery; it is
            // never set to false here. A late power state is told through unreadable instead.
            if (step.flags & Battery)
                reading.onBattery = true;
            // The listed name is Racer.exe, so this also needs the match to ignore case and the
            // suffix, and to look past the first program.
            if (step.flags & Game)
                reading.runningPrograms = {QStringLiteral("bash"), QStringLiteral("racer")};
            // The end of the pause moves along with the reading, always 600 s ahead, so a flagged
            // step is inside a pause and a step without the flag has none.
            if (step.flags & Paused)
                reading.pausedUntil = now.addSecs(600);
            reading.signedIn = !(step.flags & SignedOut);
            reading.gpuKnown = true;
            // Carries the outcome of the step before: a START granted at 600 s is seen as a
            // running session at 602 s.
            reading.rental = client.rental;
            reading.origin = client.origin;

            const AutoRentPolicy::Decision decision = policy.evaluate(reading);
            const QByteArray did = where + " the policy did " + QByteArray::number(int(decision.action)) + ", not " +
                                   QByteArray::number(int(step.expect));
            QVERIFY2(decision.action == step.expect, did.constData());
            const QByteArray shows = where + " it shows " + QByteArray::number(int(decision.status.kind));
            if (step.kind)
                QVERIFY2(decision.status.kind == *step.kind, shows.constData());
            // Has to run before shown is overwritten below, or the status would be compared with
            // itself.
            if (step.flags & Holds)
                QVERIFY2(decision.status == shown, QByteArray(shows + ", not what it showed before").constData());
            shown = decision.status;
            if (decision.action != Action::None)
                QVERIFY2(!decision.reason.isEmpty(), where.constData()); // every START and END says why

            // The service's side.
            if (decision.action == Action::Start) {
                // The client stays Idle and the policy hears nothing, so it can leave this state
                // only by its own time limit.
                if (step.flags & NoAnswer) {
                    // the request was lost on its way: nothing starts and nothing is reported
                } else if (step.flags & Refused) {
                    // The rental stays Idle and the policy is told of the failure, which begins or
                    // lengthens its wait.
                    policy.startFinished(SessionOrigin::Automatic, false, now);
                } else {
                    client = {RentalState::Renting, SessionOrigin::Automatic};
                    policy.startFinished(SessionOrigin::Automatic, true, now);
                }
            } else if (decision.action == Action::End) {
                // An END asked for while the owner's session runs, or while none does, fails here,
                // because both have the origin Owner.
                QCOMPARE(client.origin, SessionOrigin::Automatic);
                client = {};
                policy.sessionEnded(SessionOrigin::Automatic, SessionOrigin::Automatic, now);
            }
        }
    }

    // What shows while nothing happens: each blocker names itself, and a setting turned off makes its
    // blocker count for nothing.
    void settingsDecideWhatBlocks_data()
    {
        QTest::addColumn<bool>("notFullScreen");
        QTest::addColumn<bool>("notOnBattery");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("battery"); // -1: no battery
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("program");
        const int none = -1;
        QTest::newRow("full screen") << true << true << unsigned(FullScreen) << none << int(Kind::FullScreen) << "";
        QTest::newRow("full screen allowed")
            << false << true << unsigned(FullScreen) << none << int(Kind::Renting) << "";
        QTest::newRow("battery") << true << true << 0U << 1 << int(Kind::OnBattery) << "";
        QTest::newRow("battery allowed") << true << false << 0U << 1 << int(Kind::Renting) << "";
        QTest::newRow("on mains") << true << true << 0U << 0 << int(Kind::Renting) << "";
        QTest::newRow("no battery at all") << true << true << 0U << none << int(Kind::Renting) << "";
        // The status has to name the program as the owner listed it, trimmed of the spaces around
        // it, and not as the running "racer".
        QTest::newRow("program, as listed")
            << true << true << unsigned(Game) << none << int(Kind::ProgramRunning) << "Racer.exe";
        // All three blockers apply at once. The full-screen one is shown, and the program name
        // stays empty although a listed program runs.
        QTest::newRow("full screen named first")
            << true << true << unsigned(FullScreen | Game) << 1 << int(Kind::FullScreen) << "";
    }
    void settingsDecideWhatBlocks()
    {
        QFETCH(bool, notFullScreen);
        QFETCH(bool, notOnBattery);
        QFETCH(unsigned, flags);
        QFETCH(int, battery);
        QFETCH(int, kind);
        QFETCH(QString, program);
        AutoRentSettings settings;
        settings.enabled = true;
        // Equal to the idle time sent below, so the away condition is just met and a row that
        // expects no blocker must ask for a START.
        settings.awayMinutes = 3;
        settings.notFullScreen = notFullScreen;
        settings.notOnBattery = notOnBattery;
        settings.programs = {QStringLiteral(" Racer.exe ")};
        AutoRentPolicy policy(settings);
        AutoRentObservation reading;
        reading.now = kBegin;
        reading.idle = std::chrono::minutes(3);
        reading.fullScreen = flags & FullScreen;
        // Three cases: -1 leaves the value unset, 0 sets it to false for mains power and 1 sets it
        // to true.
        if (battery >= 0)
            reading.onBattery = battery == 1;
        if (flags & Game)
            reading.runningPrograms = {QStringLiteral("racer")};
        reading.signedIn = reading.gpuKnown = true;
        const AutoRentPolicy::Decision decision = policy.evaluate(reading);
        QCOMPARE(int(decision.status.kind), kind);
        QCOMPARE(decision.action, kind == int(Kind::Renting) ? Action::Start : Action::None);
        QCOMPARE(decision.status.program, program);
        QCOMPARE(decision.status.awayMinutes, 3);
    }

    void turningOffEndsOnlyItsOwnSession()
    {
        AutoRentSettings settings;
        settings.enabled = true;
        AutoRentPolicy policy(settings);
        AutoRentObservation reading;
        reading.now = kBegin;
        // Counts as away by itself, so this test needs no idle time.
        reading.locked = true;
        reading.signedIn = reading.gpuKnown = true;
        QCOMPARE(policy.evaluate(reading).action, Action::Start);
        policy.startFinished(SessionOrigin::Automatic, true, kBegin);
        reading.rental = RentalState::Renting;
        reading.origin = SessionOrigin::Automatic;
        settings.enabled = false;
        // Only hands over the new settings; the END for the running session is the result of the
        // next evaluate().
        policy.setSettings(settings);
        const AutoRentPolicy::Decision off = policy.evaluate(reading);
        QCOMPARE(off.action, Action::End);
        QCOMPARE(off.status.kind, Kind::Off);

        // The same reading with just the origin changed: switched off, the policy still must not
        // touch what the owner started.
        reading.origin = SessionOrigin::Owner;
        QCOMPARE(policy.evaluate(reading).action, Action::None);
    }

    void programNames_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << "racer"
                              << "racer" << true;
        QTest::newRow("case") << "CAPTURE64.EXE"
                              << "capture64.exe" << true;
        QTest::newRow("listed with .exe, Linux name without") << "Racer.exe"
                                                              << "racer" << true;
        QTest::newRow("listed without .exe, Windows name with") << "racer"
                                                                << "racer.exe" << true;
        // The backslashes are escaped for C++; the folder part is dropped and the file name is
        // compared without regard to case.
        QTest::newRow("listed with a folder") << "C:\\Games\\Quest3.exe"
                                              << "quest3.exe" << true;
        // Linux keeps 15 characters of a process name. The listed name has 19, and its first 15
        // are "verylongprogram".
        QTest::newRow("cut to 15 by Linux") << "verylongprogramname"
                                            << "verylongprogram" << true;
        // With its suffix the name has 16 characters, so the cut takes the last "e" and leaves
        // ".ex". The cut therefore has to be tried on the full name too, not just on the name
        // without .exe.
        QTest::newRow("cut to 15, with .exe") << "LongGameName.exe"
                                              << "longgamename.ex" << true;
        // The running name has 8 characters, so it was not cut, and a plain prefix must not match.
        QTest::newRow("a shorter running name is not cut") << "verylongprogramname"
                                                           << "verylong" << false;
        QTest::newRow("a prefix of 15 that differs") << "verylongprogramname"
                                                     << "verylongprograx" << false;
        QTest::newRow("another program") << "racer"
                                         << "racerwebhelper" << false;
        // A blank entry in the list must match nothing, or it could hold back renting for good.
        QTest::newRow("empty listed") << "  "
                                      << "racer" << false;
        // Nothing is left once the suffix is gone, so even two equal texts do not match.
        QTest::newRow("only .exe") << ".exe"
                                   << ".exe" << false;
    }
    void programNames()
    {
        QFETCH(QString, listed);
        QFETCH(QString, running);
        QFETCH(bool, matches);
        QCOMPARE(AutoRentPolicy::programMatches(listed, running), matches);
    }

    void dashboardLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("off") << int(Kind::Off) << "";
        QTest::newRow("renting") << int(Kind::Renting) << "Renting while you're away";
        QTest::newRow("owner here") << int(Kind::WaitingForAway) << "Waiting: you're using this PC";
        QTest::newRow("battery") << int(Kind::OnBattery) << "Waiting: on battery";
        QTest::newRow("full screen") << int(Kind::FullScreen) << "Waiting: a full-screen program is open";
        QTest::newRow("program") << int(Kind::ProgramRunning) << "Waiting: Racer.exe is running";
        QTest::newRow("paused") << int(Kind::Paused) << "Paused until 15:40";
        QTest::newRow("held back") << int(Kind::HeldBack) << "Waiting: renting again at 16:05";
        QTest::newRow("unavailable") << int(Kind::Unavailable) << "Automatic renting is not available on this desktop.";
    }
    void dashboardLine()
    {
        QFETCH(int, kind);
        QFETCH(QString, line);
        AutoRentStatus status;
        // Program and both times are filled in for each row, whatever its kind, so a line that
        // picks the wrong field shows up. The pause ends at 15:40:59 and must read 15:40: the
        // seconds are dropped, not rounded up.
        status.kind = Kind(kind);
        status.program = QStringLiteral("Racer.exe");
        // Local times, as the owner reads the clock.
        status.pausedUntil = QDateTime(QDate(2026, 3, 2), QTime(15, 40, 59));
        status.nextTry = QDateTime(QDate(2026, 3, 2), QTime(16, 5));
        QCOMPARE(autoRentLine(status), line);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAutoRentPolicy)
#include "TestAutoRentPolicy.moc"
