// What the program sees of the owner and the machine on Windows: each reading answers (from the
// reader's worker), the hidden window turns the system's messages into signals (coalesced), and the start-up value is the installer's.
#include "platform/Presence.h"
#include "platform/win/PowerStatus.h"
#include "platform/win/SystemWatchWindow.h"
#include "support/MachineRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <windows.h>

#include <wtsapi32.h>

using namespace quorix;
using namespace quorix::platform;
using namespace std::chrono_literals;

namespace {

const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const approvedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The hidden windows this thread made, newest first.
QList<HWND> watchWindows()
{
    QList<HWND> windows;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[64] = {};
            if (GetClassNameW(window, name, 63) > 0 && lstrcmpW(name, SystemWatchWindow::className()) == 0)
                reinterpret_cast<QList<HWND>*>(found)->append(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The Run value's data as the system reads it; empty when there is none.
QString runValue()
{
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, runKey, L"Quorix", RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(data);
}

void setApproved(BYTE first)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, approvedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    const BYTE data[12] = {first};
    QCOMPARE(RegSetValueExW(key, L"Quorix", 0, REG_BINARY, data, sizeof data), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

class TestWinPresence final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void idleTimeAndLockAnswer();
    void lockMessagesBecomeSignals();
    void sleepMessagesBecomeSignals();
    void nothingFullScreenUnderTest();
    void processListHoldsThisProgram();
    void powerStatusReadings_data();
    void powerStatusReadings();
    void thisMachinesPowerStatus();
    void runValueRoundTrip();
    void startupListSwitchOffIsOff();
};

void TestWinPresence::cleanup()
{
    setStartAtSignIn(false);
}

void TestWinPresence::idleTimeAndLockAnswer()
{
    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    QVERIFY(test::waitUntilFoundOut(*reader));
    QVERIFY(reader->isAvailable());
    QVERIFY(reader->backendName().startsWith(QLatin1String("Windows")));
    const test::TimedReading read = test::readMachine(*reader, MachineSource::Idle | MachineSource::Lock);
    QVERIFY(read.reading);
    QVERIFY(!read.reading->unreadable);
    const std::optional<std::chrono::milliseconds> idle = read.reading->idle;
    QVERIFY(idle.has_value());
    // The difference of two tick counts: never "negative", i.e. never close to 49.7 days.
    QVERIFY2(*idle < 24h, qPrintable(QString::number(idle->count())));
    QVERIFY(!read.reading->locked);
}

void TestWinPresence::lockMessagesBecomeSignals()
{
    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    QVERIFY(test::waitUntilFoundOut(*reader));
    const QList<HWND> windows = watchWindows();
    QCOMPARE(windows.size(), 1);
    QSignalSpy changes(reader.get(), &MachineReader::lockChanged);
    const auto locked = [&reader] {
        return test::readMachine(*reader, MachineSource::Lock).reading.value_or(MachineReading()).locked;
    };

    SendMessageW(windows[0], WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1);
    QCOMPARE(changes.size(), 1); // the first at once
    QVERIFY(locked());
    SendMessageW(windows[0], WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1);  // told twice, changed once
    SendMessageW(windows[0], WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 1); // not a lock message
    SendMessageW(windows[0], WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 1);
    QVERIFY(!locked());
    // Within the window: the last state once it ends.
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes[0][0].toBool(), true);
    QCOMPARE(changes[1][0].toBool(), false);
}

void TestWinPresence::sleepMessagesBecomeSignals()
{
    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    const QList<HWND> windows = watchWindows();
    QCOMPARE(windows.size(), 1);
    QSignalSpy sleeps(reader.get(), &MachineReader::aboutToSleep);
    QSignalSpy wakes(reader.get(), &MachineReader::resumed);

    QCOMPARE(SendMessageW(windows[0], WM_POWERBROADCAST, PBT_APMSUSPEND, 0), LRESULT(TRUE));
    QCOMPARE(sleeps.size(), 1);
    QCOMPARE(wakes.size(), 0);
    // A wake-up sends both resume messages: one resumed(), at once, though the window the suspend opened
    // still runs (Qt's timers stand still while the machine sleeps).
    SendMessageW(windows[0], WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    SendMessageW(windows[0], WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    QCOMPARE(wakes.size(), 1);
    // Asleep and awake again within both windows: told as the wake-up, once its window ends.
    SendMessageW(windows[0], WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
    SendMessageW(windows[0], WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    SendMessageW(windows[0], WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    QTRY_COMPARE(wakes.size(), 2);
    QCOMPARE(sleeps.size(), 1);
}

void TestWinPresence::nothingFullScreenUnderTest()
{
    // The tests run without a visible window of their own: nothing is in front in full screen.
    QVERIFY(!isFullScreenProgramInFront());
    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    QVERIFY(test::waitUntilFoundOut(*reader));
    const test::TimedReading read = test::readMachine(*reader, MachineSource::FullScreen | MachineSource::Power);
    QVERIFY(read.reading);
    QVERIFY(!read.reading->unreadable);
    QVERIFY(!read.reading->fullScreen);
    QVERIFY(read.reading->onBattery == isOnBatteryPower());
}

void TestWinPresence::processListHoldsThisProgram()
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower();
    QCOMPARE(runningListedPrograms({self}), QStringList{self});
    // Listed as the owner may type it: another case, without ".exe", with a folder.
    const QString typed = QStringLiteral("C:\\Tests\\") + QFileInfo(self).completeBaseName().toUpper();
    QCOMPARE(runningListedPrograms({QStringLiteral("no-such-program.exe"), typed}), QStringList{self});
    QCOMPARE(runningListedPrograms({QStringLiteral("no-such-program.exe")}), QStringList());

    const std::unique_ptr<MachineReader> reader = makeMachineReader();
    QVERIFY(test::waitUntilFoundOut(*reader));
    const test::TimedReading read = test::readMachine(*reader, MachineSource::Programs, {typed});
    QVERIFY(read.reading);
    QCOMPARE(read.reading->runningPrograms, QStringList{self});
}

void TestWinPresence::powerStatusReadings_data()
{
    QTest::addColumn<int>("acLine");
    QTest::addColumn<int>("batteryFlag");
    QTest::addColumn<int>("expected"); // -1 nothing told, 0 mains, 1 battery

    QTest::newRow("on battery, high") << 0 << 1 << 1;
    QTest::newRow("on battery, charging flag") << 0 << 8 << 1;
    QTest::newRow("on mains") << 1 << 8 << 0;
    QTest::newRow("on mains, flag 0") << 1 << 0 << 0;
    QTest::newRow("no battery") << 1 << 128 << -1;
    QTest::newRow("no battery, line offline") << 0 << 128 << -1;
    QTest::newRow("battery unknown") << 0 << 255 << -1;
    QTest::newRow("line unknown") << 255 << 1 << -1;
}

void TestWinPresence::powerStatusReadings()
{
    QFETCH(int, acLine);
    QFETCH(int, batteryFlag);
    QFETCH(int, expected);
    const std::optional<bool> onBattery = onBatteryFromPowerStatus(uint8_t(acLine), uint8_t(batteryFlag));
    QCOMPARE(onBattery.has_value() ? int(*onBattery) : -1, expected);
}

void TestWinPresence::thisMachinesPowerStatus()
{
    SYSTEM_POWER_STATUS status = {};
    QVERIFY(GetSystemPowerStatus(&status));
    QVERIFY(isOnBatteryPower() == onBatteryFromPowerStatus(status.ACLineStatus, status.BatteryFlag));
}

void TestWinPresence::runValueRoundTrip()
{
    QString error;
    QVERIFY2(setStartAtSignIn(true, &error), qPrintable(error));
    // What the installer writes: the program's path with backslashes, in quotes, then --background.
    const QString expected = QChar(u'"') + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) +
                             QStringLiteral("\" --background");
    QCOMPARE(runValue(), expected);
    QVERIFY(!runValue().contains(u'/'));
    QVERIFY(isStartAtSignInEnabled());

    QVERIFY2(setStartAtSignIn(false, &error), qPrintable(error));
    QCOMPARE(runValue(), QString());
    QVERIFY(!isStartAtSignInEnabled());
    QVERIFY2(setStartAtSignIn(false, &error), qPrintable(error)); // off when already off
}

void TestWinPresence::startupListSwitchOffIsOff()
{
    QVERIFY(setStartAtSignIn(true));
    setApproved(3); // switched off in Windows' start-up list
    QVERIFY(!isStartAtSignInEnabled());
    setApproved(2);
    QVERIFY(isStartAtSignInEnabled());
    setApproved(3);
    // Turned on in the program again: on, whatever the list said.
    QVERIFY(setStartAtSignIn(true));
    QVERIFY(isStartAtSignInEnabled());
}

QTEST_GUILESS_MAIN(TestWinPresence)
#include "TestWinPresence.moc"
