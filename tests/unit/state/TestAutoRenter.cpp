#include "common/Log.h"
#include "state/AutoRenter.h"
#include "state/TrayBridge.h"
#include "storage/PreferencesStore.h"
#include "support/ProcessGlobals.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <utility>

using namespace quorix;
using namespace std::chrono_literals;
using Kind = AutoRentStatus::Kind;

namespace {

const QDateTime kBegin = QDateTime(QDate(2026, 3, 2), QTime(15, 0), Qt::UTC);

// What a reader answers of `made`: only what `sources` asked, as the platform's readers do.
MachineReading onlyAsked(MachineReading made, MachineSources sources)
{
    if (!(sources & MachineSource::Idle))
        made.idle.reset();
    if (!(sources & MachineSource::Lock))
        made.locked = false;
    if (!(sources & MachineSource::FullScreen))
        made.fullScreen = false;
    if (!(sources & MachineSource::Power))
        made.onBattery.reset();
    if (!(sources & MachineSource::Programs))
        made.runningPrograms.clear();
    made.unreadable &= sources;
    return made;
}

// The machine as the test sets it, how often it was read, and whether it answers at once, later (when
// the test says) or never. It answers what was asked only.
struct Machine
{
    enum class Answers { AtOnce, WhenTold };

    std::optional<std::chrono::milliseconds> idle = 0ms;
    bool locked = false;
    bool fullScreen = false;
    QStringList programs;
    MachineSources unreadable;
    Answers answers = Answers::AtOnce;
    int reads = 0;
    int idleReads = 0;
    int programReads = 0;
    QList<MachineQuestion> questions;
    QList<AutoRenter::Sources::Answer> waiting;

    MachineReading reading() const
    {
        MachineReading made;
        made.idle = idle;
        made.locked = locked;
        made.fullScreen = fullScreen;
        made.runningPrograms = programs;
        made.unreadable = unreadable;
        return made;
    }

    // Answers the questions that wait, with the machine as it is now.
    void answerWaiting()
    {
        const QList<AutoRenter::Sources::Answer> due = std::exchange(waiting, {});
        for (const AutoRenter::Sources::Answer& answer : due)
            answer(reading());
    }

    AutoRenter::Sources sources()
    {
        AutoRenter::Sources made;
        made.available = [] { return true; };
        made.read = [this](const MachineQuestion& question, const AutoRenter::Sources::Answer& answer) {
            ++reads;
            questions << question;
            if (question.sources & MachineSource::Idle)
                ++idleReads;
            if (question.sources & MachineSource::Programs)
                ++programReads;
            const AutoRenter::Sources::Answer asked = [answer, sources = question.sources](const MachineReading& made) {
                answer(onlyAsked(made, sources));
            };
            if (answers == Answers::WhenTold)
                waiting << asked;
            else
                asked(reading());
        };
        return made;
    }
};

// The dashboard's side of the bridge: which requests reached it.
struct Dashboard : QObject
{
    QList<std::pair<QString, SessionOrigin>> requests;
    Dashboard()
    {
        connect(&TrayBridge::instance(), &TrayBridge::startRequested, this, [this](SessionOrigin origin) {
            requests.append({QStringLiteral("start"), origin});
        });
        connect(&TrayBridge::instance(), &TrayBridge::endRequested, this, [this](SessionOrigin origin) {
            requests.append({QStringLiteral("end"), origin});
        });
    }
};

} // namespace

class TestAutoRenter : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _file;
    QDateTime _now;
    QStringList _log;

    WallClock clock()
    {
        return [this] { return _now; };
    }

private slots:
    void init()
    {
        _file = _dir.filePath(QStringLiteral("prefs-%1.json").arg(QTest::currentTestFunction()) +
                              QString::fromLatin1(QTest::currentDataTag()));
        _now = kBegin;
        _log.clear();
        setLogSinkForTesting([this](const QString& line) { _log << line; });
        TrayBridge::instance().resetForTesting();
    }
    void cleanup()
    {
        TrayBridge::instance().resetForTesting();
        test::resetProcessGlobals();
    }

    // What another version or a damaged file left reads as the defaults, value by value.
    void storedValuesAreChecked_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("programs");
        const QStringList none;
        QTest::newRow("nothing stored") << "" << QVariant() << 10 << false << none;
        QTest::newRow("1 minute") << AutoRenter::kAwayMinutesKey << QVariant(qint64(1)) << 1 << false << none;
        QTest::newRow("120 minutes") << AutoRenter::kAwayMinutesKey << QVariant(qint64(120)) << 120 << false << none;
        QTest::newRow("0 minutes") << AutoRenter::kAwayMinutesKey << QVariant(qint64(0)) << 10 << false << none;
        QTest::newRow("121 minutes") << AutoRenter::kAwayMinutesKey << QVariant(qint64(121)) << 10 << false << none;
        QTest::newRow("minutes as text") << AutoRenter::kAwayMinutesKey << QVariant(QStringLiteral("30")) << 10 << false
                                         << none;
        QTest::newRow("on as text") << AutoRenter::kEnabledKey << QVariant(QStringLiteral("true")) << 10 << false
                                    << none;
        QTest::newRow("on") << AutoRenter::kEnabledKey << QVariant(true) << 10 << true << none;
        QTest::newRow("programs, blank lines and repeats")
            << AutoRenter::kProgramsKey << QVariant(QStringLiteral("racer\n\n  Racer \ncapture64.exe\n")) << 10 << false
            << QStringList{"racer", "capture64.exe"};
        QTest::newRow("programs as a number") << AutoRenter::kProgramsKey << QVariant(qint64(7)) << 10 << false << none;
    }
    void storedValuesAreChecked()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(int, minutes);
        QFETCH(bool, enabled);
        QFETCH(QStringList, programs);
        {
            PreferencesStore store(_file);
            if (stored.typeId() == QMetaType::Bool)
                QVERIFY(store.setBool(key, stored.toBool()));
            else if (stored.typeId() == QMetaType::LongLong)
                QVERIFY(store.setInt(key, stored.toLongLong()));
            else if (stored.typeId() == QMetaType::QString)
                QVERIFY(store.setString(key, stored.toString()));
        }
        const PreferencesStore reopened(_file);
        const AutoRentSettings settings = AutoRenter::readSettings(reopened);
        QCOMPARE(settings.awayMinutes, minutes);
        QCOMPARE(settings.enabled, enabled);
        QCOMPARE(settings.programs, programs);
        QVERIFY(settings.notOnBattery);
        QVERIFY(settings.notFullScreen);
        QVERIFY(settings.notify);
    }

    void settingsSurviveARestart()
    {
        Machine machine;
        AutoRentSettings chosen;
        chosen.enabled = true;
        chosen.awayMinutes = 500; // kept within 1–120
        chosen.notOnBattery = false;
        chosen.notFullScreen = false;
        chosen.programs = {QStringLiteral("racer"), QStringLiteral(" "), QStringLiteral("Quest3.exe")};
        chosen.notify = false;
        {
            PreferencesStore store(_file);
            AutoRenter renter(store, machine.sources(), clock());
            QSignalSpy changed(&renter, &AutoRenter::settingsChanged);
            QVERIFY(renter.setSettings(chosen));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(renter.settings().awayMinutes, 120);
        }
        PreferencesStore store(_file);
        AutoRenter restarted(store, machine.sources(), clock());
        AutoRentSettings expected = chosen;
        expected.awayMinutes = 120;
        expected.programs = {QStringLiteral("racer"), QStringLiteral("Quest3.exe")};
        QVERIFY(restarted.settings() == expected);
        QVERIFY(restarted.pollTimer() && restarted.pollTimer()->isActive());
    }

    // The tray's pause is kept in the store: a restart within the hour is still paused, and the pause
    // ends on its own, its entry gone.
    void pauseSurvivesARestartAndEndsOnItsOwn()
    {
        Machine machine;
        QDateTime until;
        {
            PreferencesStore store(_file);
            AutoRenter renter(store, machine.sources(), clock());
            QVERIFY(renter.setEnabled(true));
            QVERIFY(!renter.isPaused());
            renter.pause();
            until = kBegin.addSecs(3600);
            QCOMPARE(renter.pausedUntil().value_or(QDateTime()), until);
        }
        _now = kBegin.addSecs(1800);
        PreferencesStore store(_file);
        AutoRenter restarted(store, machine.sources(), clock());
        QVERIFY(restarted.isPaused());
        QCOMPARE(restarted.pausedUntil().value_or(QDateTime()), until);
        restarted.poll();
        QCOMPARE(restarted.status().kind, Kind::Paused);
        QCOMPARE(restarted.status().pausedUntil, until);
        QVERIFY(TrayBridge::instance().autoRent() == restarted.status());

        QSignalSpy pauseChanged(&restarted, &AutoRenter::pauseChanged);
        _now = until;
        restarted.poll();
        QVERIFY(!restarted.isPaused());
        QCOMPARE(pauseChanged.count(), 1);
        QVERIFY(!store.contains(AutoRenter::kPausedUntilKey));
        QVERIFY(PreferencesStore(_file).getString(AutoRenter::kPausedUntilKey) == std::nullopt);
        QCOMPARE(restarted.status().kind, Kind::NotReady); // nobody signed in here

        restarted.pause();
        QVERIFY(restarted.isPaused());
        restarted.resume();
        QVERIFY(!restarted.isPaused());
        QVERIFY(!store.contains(AutoRenter::kPausedUntilKey));
    }

    void damagedPausesAreMended_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("minutesLeft");
        QTest::newRow("not a time") << "tomorrow" << false << 0;
        QTest::newRow("over") << "2026-03-02T14:59:00Z" << false << 0;
        QTest::newRow("half an hour") << "2026-03-02T15:30:00.000Z" << true << 30;
        QTest::newRow("further than a pause goes") << "2026-03-09T15:00:00Z" << true << 60;
    }
    void damagedPausesAreMended()
    {
        QFETCH(QString, stored);
        QFETCH(bool, paused);
        QFETCH(int, minutesLeft);
        PreferencesStore store(_file);
        QVERIFY(store.setString(AutoRenter::kPausedUntilKey, stored));
        Machine machine;
        AutoRenter renter(store, machine.sources(), clock());
        QCOMPARE(renter.isPaused(), paused);
        if (paused)
            QCOMPARE(renter.pausedUntil().value_or(QDateTime()), kBegin.addSecs(minutesLeft * 60));
    }

    // The whole road: away → a START through the bridge, with its log line and notification; the session
    // opens; input → its END within the fast polling.
    void drivesTheDashboardThroughTheBridge()
    {
        Machine machine;
        PreferencesStore store(_file);
        AutoRenter renter(store, machine.sources(), clock(), {2000ms, 7000ms});
        QSignalSpy notes(&TrayBridge::instance(), &TrayBridge::notificationWanted);
        AutoRentSettings chosen;
        chosen.enabled = true;
        chosen.awayMinutes = 1;
        QVERIFY(renter.setSettings(chosen));
        QCOMPARE(renter.pollTimer()->intervalAsDuration(), 7000ms);
        TrayBridge& bridge = TrayBridge::instance();
        bridge.publishSignedIn(true);
        renter.setGpuKnown(true);
        Dashboard dashboard;

        machine.idle = 59s;
        renter.poll();
        QCOMPARE(renter.status().kind, Kind::WaitingForAway);
        QVERIFY(dashboard.requests.isEmpty());

        _now = _now.addSecs(1);
        machine.idle = 60s;
        renter.poll();
        QCOMPARE(dashboard.requests.size(), 1);
        QCOMPARE(dashboard.requests[0].first, QStringLiteral("start"));
        QCOMPARE(dashboard.requests[0].second, SessionOrigin::Automatic);
        QVERIFY(_log.contains(QStringLiteral("[AUTO_RENT] START: no input for 1 minute")));
        QCOMPARE(notes.count(), 1);
        QCOMPARE(notes[0][0].toString(), QStringLiteral("Renting started"));
        QCOMPARE(bridge.autoRent().kind, Kind::Renting);
        // While its own START or session runs, the policy looks every two seconds.
        QCOMPARE(renter.pollTimer()->intervalAsDuration(), 2000ms);

        bridge.publishRental(RentalState::Starting, SessionOrigin::Automatic);
        bridge.publishRental(RentalState::Renting, SessionOrigin::Automatic);
        bridge.publishStartFinished(SessionOrigin::Automatic, true);
        QCoreApplication::processEvents();
        _now = _now.addSecs(2);
        machine.idle = 62s;
        renter.poll();
        QCOMPARE(dashboard.requests.size(), 1);

        _now = _now.addSecs(2);
        machine.idle = 1s;
        renter.poll();
        QCOMPARE(dashboard.requests.size(), 2);
        QCOMPARE(dashboard.requests[1].first, QStringLiteral("end"));
        QCOMPARE(dashboard.requests[1].second, SessionOrigin::Automatic);
        QVERIFY(_log.contains(QStringLiteral("[AUTO_RENT] END: you're back")));
        QCOMPARE(notes.count(), 2);
        QCOMPARE(notes[1][0].toString(), QStringLiteral("Renting stopped"));
        QCOMPARE(notes[1][1].toString(), QStringLiteral("You're back."));
        // Asked once: the END is on its way.
        renter.poll();
        QCOMPARE(dashboard.requests.size(), 2);

        bridge.publishRental(RentalState::Idle, SessionOrigin::Automatic);
        bridge.publishSessionEnded(SessionOrigin::Automatic, SessionOrigin::Automatic, false);
        QCoreApplication::processEvents();
        QCOMPARE(renter.pollTimer()->intervalAsDuration(), 7000ms);
        QCOMPARE(renter.status().kind, Kind::WaitingForAway);
    }

    // With no dashboard to hear it, an automatic START is a failed one: held back, not repeated each poll.
    void aStartNobodyHearsIsHeldBack()
    {
        Machine machine;
        machine.locked = true;
        PreferencesStore store(_file);
        AutoRenter renter(store, machine.sources(), clock());
        QVERIFY(renter.setEnabled(true));
        TrayBridge::instance().publishSignedIn(true);
        renter.setGpuKnown(true);
        renter.poll();
        QVERIFY(_log.contains(QStringLiteral("[AUTO_RENT] START reached no dashboard")));
        QCOMPARE(renter.status().kind, Kind::HeldBack);
        QCOMPARE(renter.status().nextTry, _now.addSecs(300));
        const qsizetype lines = _log.size();
        renter.poll();
        QCOMPARE(_log.size(), lines);
    }

    // Off, nothing of the machine is read and no timer runs; the notifications follow their setting.
    void offReadsNothing()
    {
        Machine machine;
        machine.locked = true;
        PreferencesStore store(_file);
        AutoRenter renter(store, machine.sources(), clock());
        renter.poll();
        QVERIFY(!renter.pollTimer());
        QCOMPARE(machine.idleReads, 0);
        QCOMPARE(renter.status().kind, Kind::Off);

        AutoRentSettings chosen;
        chosen.enabled = true;
        chosen.notify = false;
        QVERIFY(renter.setSettings(chosen));
        QVERIFY(renter.pollTimer()->isActive());
        QCOMPARE(renter.pollTimer()->intervalAsDuration(), 5000ms);
        QCOMPARE(machine.programReads, 0); // no program listed: the process list is not read
        Dashboard dashboard;
        TrayBridge::instance().publishSignedIn(true);
        QSignalSpy notes(&TrayBridge::instance(), &TrayBridge::notificationWanted);
        renter.setGpuKnown(true);
        QTRY_COMPARE(dashboard.requests.size(), 1);
        QCOMPARE(notes.count(), 0);
        QVERIFY(machine.idleReads > 0);

        QVERIFY(renter.setEnabled(false));
        QVERIFY(!renter.pollTimer());
        QCOMPARE(TrayBridge::instance().autoRent().kind, Kind::Off);
    }

    // The reading comes later: the decision waits for it, one reading is out at a time (a poll asked for
    // meanwhile follows it), and a reading that never comes counts as "cannot read": nothing starts.
    void theDecisionWaitsForTheReading()
    {
        Machine machine;
        machine.locked = true;
        machine.answers = Machine::Answers::WhenTold;
        PreferencesStore store(_file);
        AutoRenter renter(store, machine.sources(), clock());
        Dashboard dashboard;
        TrayBridge::instance().publishSignedIn(true);
        QVERIFY(renter.setEnabled(true));
        renter.setGpuKnown(true);
        QCOMPARE(machine.reads, 1);
        QVERIFY(renter.isReading());
        // Asked again while the first is out: not asked twice.
        renter.poll();
        renter.poll();
        QCOMPARE(machine.reads, 1);
        QCOMPARE(machine.questions[0].sources,
                 MachineSource::Idle | MachineSource::Lock | MachineSource::FullScreen | MachineSource::Power);
        QVERIFY(dashboard.requests.isEmpty());

        machine.answerWaiting();
        QVERIFY(!renter.isReading());
        QCOMPARE(dashboard.requests.size(), 1);
        QCOMPARE(renter.status().kind, Kind::Renting);
        // The polls asked for meanwhile come as one, after the answer.
        QTRY_COMPARE(machine.reads, 2);
        QCOMPARE(machine.waiting.size(), 1);

        // Never answered: after its patience the poll is over and held as it was; the poll asked for
        // meanwhile asks again, and the late answer is dropped.
        TrayBridge::instance().publishRental(RentalState::Renting, SessionOrigin::Automatic);
        TrayBridge::instance().publishStartFinished(SessionOrigin::Automatic, true);
        machine.locked = false;
        machine.idle = 1s;
        QTRY_COMPARE_WITH_TIMEOUT(machine.reads, 3, 5000);
        QCOMPARE(dashboard.requests.size(), 1);
        QCOMPARE(renter.status().kind, Kind::Renting);
        QCOMPARE(machine.waiting.size(), 2);
        machine.waiting.takeFirst()(machine.reading());
        QCOMPARE(dashboard.requests.size(), 1);

        // The answer of the poll that is out counts: the owner is back.
        machine.answerWaiting();
        QCOMPARE(dashboard.requests.size(), 2);
        QCOMPARE(dashboard.requests[1].first, QStringLiteral("end"));
    }

    // The settings change while a reading is out: the answer to the old question is decided under the new
    // settings, and what they need that it did not ask cannot be read. The poll asked for meanwhile asks
    // the new question.
    void settingsChangedWhileReading_data()
    {
        QTest::addColumn<bool>("fullScreenBefore");
        QTest::addColumn<QStringList>("programsBefore");
        QTest::addColumn<bool>("fullScreenAfter");
        QTest::addColumn<QStringList>("programsAfter");
        QTest::addColumn<bool>("startsOnTheOldAnswer");

        const QStringList none;
        const QStringList game{QStringLiteral("game.exe")};
        const QStringList editor{QStringLiteral("editor")};
        const QStringList both{QStringLiteral("editor"), QStringLiteral("game.exe")};
        QTest::newRow("a program listed") << false << none << false << game << false;
        QTest::newRow("another program listed") << false << editor << false << both << false;
        QTest::newRow("full screen checked") << false << none << true << none << false;
        QTest::newRow("a program no longer listed") << false << game << false << none << true;
        QTest::newRow("full screen no longer checked") << true << none << false << none << true;
    }
    void settingsChangedWhileReading()
    {
        QFETCH(bool, fullScreenBefore);
        QFETCH(QStringList, programsBefore);
        QFETCH(bool, fullScreenAfter);
        QFETCH(QStringList, programsAfter);
        QFETCH(bool, startsOnTheOldAnswer);

        // Away, with the game running in full screen (the old question may not ask either).
        Machine machine;
        machine.idle = 600s;
        machine.fullScreen = true;
        machine.programs = QStringList{QStringLiteral("game.exe")};
        machine.answers = Machine::Answers::WhenTold;
        PreferencesStore store(_file);
        AutoRenter renter(store, machine.sources(), clock());
        Dashboard dashboard;
        TrayBridge::instance().publishSignedIn(true);
        renter.setGpuKnown(true);
        AutoRentSettings chosen;
        chosen.enabled = true;
        chosen.awayMinutes = 1;
        chosen.notOnBattery = false;
        chosen.notFullScreen = fullScreenBefore;
        chosen.programs = programsBefore;
        QVERIFY(renter.setSettings(chosen));
        QCOMPARE(machine.reads, 1);

        chosen.notFullScreen = fullScreenAfter;
        chosen.programs = programsAfter;
        QVERIFY(renter.setSettings(chosen));
        QCOMPARE(machine.reads, 1); // the first is still out
        machine.answerWaiting();
        QCOMPARE(dashboard.requests.size(), startsOnTheOldAnswer ? 1 : 0);
        if (startsOnTheOldAnswer)
            return;
        QCOMPARE(renter.status().kind, Kind::WaitingForAway);

        // Asked again as the settings are now: what runs is seen, and holds the START back.
        QTRY_COMPARE(machine.reads, 2);
        QCOMPARE(machine.questions[1].programs, programsAfter);
        machine.answerWaiting();
        QVERIFY(dashboard.requests.isEmpty());
        QVERIFY(renter.status().kind != Kind::Renting);
    }

    // What the source could not read holds the policy; what it read out of bounds too.
    void unreadableReadingsHold_data()
    {
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("starts");
        QTest::newRow("read") << 0 << qint64(600'000) << true;
        QTest::newRow("lock unreadable") << int(MachineSource::Lock) << qint64(600'000) << false;
        QTest::newRow("idle unreadable") << int(MachineSource::Idle) << qint64(600'000) << false;
        QTest::newRow("full screen unreadable") << int(MachineSource::FullScreen) << qint64(600'000) << false;
        QTest::newRow("a negative idle time") << 0 << qint64(-5) << false;
        QTest::newRow("an idle time of two years") << 0 << qint64(2LL * 365 * 24 * 3600 * 1000) << false;
    }
    void unreadableReadingsHold()
    {
        QFETCH(int, unreadable);
        QFETCH(qint64, idleMs);
        QFETCH(bool, starts);
        Machine machine;
        machine.idle = std::chrono::milliseconds(idleMs);
        machine.unreadable = MachineSources::fromInt(unreadable);
        PreferencesStore store(_file);
        AutoRenter renter(store, machine.sources(), clock());
        Dashboard dashboard;
        TrayBridge::instance().publishSignedIn(true);
        QVERIFY(renter.setEnabled(true));
        renter.setGpuKnown(true);
        QTRY_VERIFY(machine.reads >= 2);
        QCOMPARE(dashboard.requests.size(), starts ? 1 : 0);
        QCOMPARE(renter.status().kind, starts ? Kind::Renting : Kind::WaitingForAway);
    }

    // A storm of locks, unlocks and wake-ups is at most one reading per window: the first at once, the
    // last once the window ends.
    void stormsAreOneReadingPerWindow()
    {
        Machine machine;
        PreferencesStore store(_file);
        AutoRenter renter(store, machine.sources(), clock());
        QVERIFY(renter.setEnabled(true));
        QTRY_COMPARE(machine.reads, 1); // the setting's own poll
        for (int i = 0; i < 10'000; ++i)
            renter.machineChanged();
        QCOMPARE(machine.reads, 2);
        for (int i = 0; i < 500; ++i)
            renter.machineChanged();
        QCOMPARE(machine.reads, 2);
        QTRY_COMPARE_WITH_TIMEOUT(machine.reads, 3, 5000);
    }
};

QTEST_GUILESS_MAIN(TestAutoRenter)
#include "TestAutoRenter.moc"
