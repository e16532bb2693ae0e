/*
 * Checks the Unix platform functions against live processes, desktop entry files and a made-up
 * power supply tree. The process tests run a copy of "sleep" under a chosen name and ask for it
 * before, during and after its life. The autostart tests share one temporary folder: init() points
 * both XDG variables into it before a test, and cleanup() deletes the user's and the system's
 * entry after it, so each test starts with neither. The quoting, entry and battery tests are
 * tables whose rows each state an input and the expected answer.
 */
#include "platform/Presence.h"
#include "platform/unix/DesktopEntry.h"
#include "platform/unix/PowerSupply.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix::platform;

namespace {

// Creates missing parent folders and replaces earlier content. A failure ends the whole test
// program through qFatal, because a QVERIFY here would only return from this helper and let the
// calling test go on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file that is missing and one that is empty both give an empty array, so a caller polling /proc
// simply sees no match yet.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestPlatformUnix final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runningProgramsNameTheExecutableBeyondFifteenBytes();
    void aProcessThatRenamesItselfSoonIsSeen();

    void execQuotesThePath_data();
    void execQuotesThePath();
    void autostartFileRoundTrip();
    void systemEntryIsHiddenForThisUserOnly();
    void entriesSwitchedOffAreOff_data();
    void entriesSwitchedOffAreOff();
    void unwritableFolderIsAnError();

    void batteryIsASystemBattery_data();
    void batteryIsASystemBattery();

private:
    // Must stay below the folder that init() gives as XDG_CONFIG_HOME: cleanup() deletes by this
    // path, and an entry left elsewhere would reach the next test.
    QString userEntry() const { return _config.path() + QStringLiteral("/home/autostart/quorix.desktop"); }
    QString systemEntry() const { return _config.path() + QStringLiteral("/system/autostart/quorix.desktop"); }

    QTemporaryDir _config;
};

void TestPlatformUnix::initTestCase()
{
    QVERIFY(_config.isValid());
}

// Runs before each test and each table row. Setting the variables again matters because
// unwritableFolderIsAnError() points XDG_CONFIG_HOME at a file, and it keeps the tests away from
// the real autostart folders of whoever runs them.
void TestPlatformUnix::init()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(_config.path() + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(_config.path() + QStringLiteral("/system")));
}

// Runs after a failed test too. Removing a file that does not exist just returns false, which is
// ignored here.
void TestPlatformUnix::cleanup()
{
    QFile::remove(userEntry());
    QFile::remove(systemEntry());
}

void TestPlatformUnix::runningProgramsNameTheExecutableBeyondFifteenBytes()
{
    // A copy of sleep under a long mixed-case name: the kernel keeps 15 bytes of it as the command.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleep.isEmpty());
    // "Quorix-Sleeper-" is exactly 15 bytes, so the process id falls wholly into the part the
    // kernel cuts off: with id 1234 the command reads "Quorix-Sleeper-" and only the full name
    // tells 1234 apart.
    const QString name = QStringLiteral("Quorix-Sleeper-%1").arg(QCoreApplication::applicationPid());
    const QString copy = folder.filePath(name);
    QVERIFY(QFile::copy(sleep, copy));
    // Another program whose name starts with the same 15 bytes: its cut name matches, its own does not.
    const QString sibling = name + QStringLiteral("-b");

    QCOMPARE(runningListedPrograms({name}), QStringList());
    // Declared after the folder and so destroyed before it: when a check fails and the test
    // returns early, QProcess kills the program before its file is removed.
    QProcess child;
    child.start(copy, {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());

    // Listed by its full name (any case, with ".exe" or a folder), by its cut name, and not as the sibling.
    QCOMPARE(runningListedPrograms({name}), QStringList{name.toLower()});
    QCOMPARE(runningListedPrograms({QStringLiteral("/opt/") + name.toUpper() + QStringLiteral(".exe")}),
             QStringList{name.toLower()});
    QCOMPARE(runningListedPrograms({name.left(15)}), QStringList{name.left(15).toLower()});
    QCOMPARE(runningListedPrograms({sibling}), QStringList());
    // Only what was listed is answered; the test itself is found by its full name too.
    const QStringList both = runningListedPrograms({QStringLiteral("no-such-program"), QStringLiteral("test_platform_unix"), name});
    // The order counts in this comparison: "quorix-sleeper-..." comes before "test_platform_unix"
    // although it was asked for after it.
    QCOMPARE(both, (QStringList{name.toLower(), QStringLiteral("test_platform_unix")}));
    QCOMPARE(runningListedPrograms({}), QStringList());

    child.kill();
    // Waiting also reaps the child. Until then a killed process stays in /proc as a zombie with
    // its name, and the next check could still find it.
    QVERIFY(child.waitForFinished());
    QCOMPARE(runningListedPrograms({name}), QStringList());
}

// A launcher that runs the game in its own place soon after it started (a shell's exec here; a Wine
// loader becoming "game.exe" alike): caught by a reading before, and seen under its new name by the next,
// although its name was read once already.
void TestPlatformUnix::aProcessThatRenamesItselfSoonIsSeen()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleep.isEmpty());
    // At most 6 + 5 = 11 bytes, so the kernel keeps the name whole and comm can be compared with
    // it below; id 1234567 gives "qxgame34567". It is all lower case, so the answer equals it
    // unchanged.
    const QString name = QStringLiteral("qxgame%1").arg(QCoreApplication::applicationPid() % 100000);
    const QString game = folder.filePath(name);
    QVERIFY(QFile::copy(sleep, game));

    QProcess launcher;
    // The shell blocks in "read" until a line arrives, which fixes the moment of the change. "$0"
    // is the first argument after the script, here the game's path, and exec keeps the process id.
    launcher.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read go; exec \"$0\" 30"), game});
    QVERIFY(launcher.waitForStarted());
    const QString comm = QStringLiteral("/proc/%1/comm").arg(launcher.processId());
    // The reading that follows must happen while the process is still called "sh"; otherwise the
    // test would not cover a name that changes after it was read.
    QTRY_COMPARE(readFile(comm).trimmed(), QByteArray("sh"));
    QCOMPARE(runningListedPrograms({name}), QStringList());

    // The line end completes the shell's "read". QProcess buffers the bytes and sends them while
    // the next check runs the event loop.
    launcher.write("go\n");
    QTRY_COMPARE(readFile(comm).trimmed(), name.toUtf8());
    QCOMPARE(runningListedPrograms({name}), QStringList{name});

    // Ends the game itself, since exec left it under the launcher's process id.
    launcher.kill();
    QVERIFY(launcher.waitForFinished());
    QCOMPARE(runningListedPrograms({name}), QStringList());
}

void TestPlatformUnix::execQuotesThePath_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");

    QTest::newRow("plain") << QStringLiteral("/usr/bin/quorix")
                           << QStringLiteral(R"("/usr/bin/quorix" "--background")");
    QTest::newRow("space") << QStringLiteral("/opt/My Apps/quorix")
                           << QStringLiteral(R"("/opt/My Apps/quorix" "--background")");
    // Quoted for the command line (one backslash), then escaped as a string (each doubled).
    QTest::newRow("double quote") << QStringLiteral(R"(/opt/a"b/quorix)")
                                  << QStringLiteral(R"("/opt/a\\"b/quorix" "--background")");
    QTest::newRow("dollar and backtick") << QStringLiteral("/opt/$HOME`x`/quorix")
                                         << QStringLiteral(R"("/opt/\\$HOME\\`x\\`/quorix" "--background")");
    // Both steps double it: a\b is quoted to a\\b, then escaped to a\\\\b.
    QTest::newRow("backslash") << QStringLiteral(R"(/opt/a\b/quorix)")
                               << QStringLiteral(R"("/opt/a\\\\b/quorix" "--background")");
    QTest::newRow("percent is no field code")
        << QStringLiteral("/opt/100%u/quorix") << QStringLiteral(R"("/opt/100%%u/quorix" "--background")");
    // The input holds a real line break, the expected raw string a backslash and an "n". Only the
    // string escape applies, so the backslash is single and the entry stays on one line.
    QTest::newRow("new line") << QStringLiteral("/opt/a\nb/quorix")
                              << QStringLiteral(R"("/opt/a\nb/quorix" "--background")");
    QTest::newRow("not Latin") << QStringLiteral(u"/home/李/quorix")
                               << QStringLiteral(u"\"/home/李/quorix\" \"--background\"");
}

void TestPlatformUnix::execQuotesThePath()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(desktopEntryExec(program, {QStringLiteral("--background")}), exec);
}

void TestPlatformUnix::autostartFileRoundTrip()
{
    // Holds only because init() and cleanup() leave neither a user's nor a system's entry in
    // place.
    QVERIFY(!isStartAtSignInEnabled());

    QString error;
    QVERIFY2(setStartAtSignIn(true, &error), qPrintable(error));
    QVERIFY(isStartAtSignInEnabled());
    // Only the group header has a fixed place, the first line; the keys below are looked up as
    // whole lines in any order.
    const QList<QByteArray> lines = readFile(userEntry()).split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
    for (const QByteArray& expected :
         {QByteArray("Type=Application"), QByteArray("Name=Quorix"), QByteArray("X-GNOME-Autostart-enabled=true"),
          QByteArray(
              "Exec=" +
              desktopEntryExec(QCoreApplication::applicationFilePath(), {QStringLiteral("--background")}).toUtf8())})
        QVERIFY2(lines.contains(expected), expected.constData());
    QVERIFY(!lines.contains("Hidden=true"));

    // Written again (a moved program): still one entry, still on.
    QVERIFY(setStartAtSignIn(true, &error));
    QVERIFY(isStartAtSignInEnabled());

    QVERIFY2(setStartAtSignIn(false, &error), qPrintable(error));
    // With no system entry to override, switching off deletes the file instead of writing
    // "Hidden=true".
    QVERIFY(!QFile::exists(userEntry()));
    QVERIFY(!isStartAtSignInEnabled());
    // Off when already off.
    QVERIFY(setStartAtSignIn(false, &error));
    QVERIFY(!QFile::exists(userEntry()));
}

void TestPlatformUnix::systemEntryIsHiddenForThisUserOnly()
{
    // The package's entry starts the program for everyone; the user's own file of the same name wins.
    writeFile(systemEntry(), "[Desktop Entry]\nType=Application\nName=Quorix\nExec=quorix --background\n");
    QVERIFY(isStartAtSignInEnabled());

    QString error;
    QVERIFY2(setStartAtSignIn(false, &error), qPrintable(error));
    QVERIFY(!isStartAtSignInEnabled());
    // Deleting the user's file would let the system entry count again, so here switching off has
    // to leave a file that hides it.
    QVERIFY(readFile(userEntry()).split('\n').contains("Hidden=true"));
    QVERIFY(QFile::exists(systemEntry()));

    QVERIFY2(setStartAtSignIn(true, &error), qPrintable(error));
    QVERIFY(isStartAtSignInEnabled());
    // Stricter than looking for the line "Hidden=true": the key must be gone altogether, whatever
    // its value.
    QVERIFY(!readFile(userEntry()).contains("Hidden"));
}

void TestPlatformUnix::entriesSwitchedOffAreOff_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=quorix\n") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=quorix\nHidden=true\n") << false;
    QTest::newRow("hidden with spaces") << QByteArray("[Desktop Entry]\nHidden = true \n") << false;
    QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
    QTest::newRow("GNOME switch off") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("Windows line ends") << QByteArray("[Desktop Entry]\r\nHidden=true\r\n") << false;
    // Only keys in the [Desktop Entry] group count, so a Hidden key under an action does not
    // switch the entry off.
    QTest::newRow("hidden in another group")
        << QByteArray("[Desktop Entry]\nExec=quorix\n[Desktop Action x]\nHidden=true\n") << true;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end and leave the array empty. Content without a readable switch counts as on.
    QTest::newRow("not text") << QByteArray("\x00\xff\xfe[", 4) << true;
}

void TestPlatformUnix::entriesSwitchedOffAreOff()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, enabled);
    // No system entry exists here, so the answer comes from this file alone.
    writeFile(userEntry(), entry);
    QCOMPARE(isStartAtSignInEnabled(), enabled);
}

void TestPlatformUnix::unwritableFolderIsAnError()
{
    // The configuration folder is a file: nothing can be written below it.
    const QString blocked = _config.path() + QStringLiteral("/blocked");
    // A file in the folder's place makes writing fail even for root, whom permission bits would
    // not stop.
    writeFile(blocked, "not a folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked));

    QString error;
    QVERIFY(!setStartAtSignIn(true, &error));
    QVERIFY2(error.contains(blocked), qPrintable(error));
    QVERIFY(!isStartAtSignInEnabled());
    QVERIFY(!setStartAtSignIn(true)); // no error wanted: no crash either
}

void TestPlatformUnix::batteryIsASystemBattery_data()
{
    QTest::addColumn<QStringList>("supplies"); // name:type[:scope]
    QTest::addColumn<bool>("battery");

    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("mains only") << QStringList{QStringLiteral("AC:Mains")} << false;
    // BAT0 has no scope file, and a battery without one counts as the system's own; only the scope
    // "Device" in the mouse's row rules a battery out.
    QTest::newRow("laptop") << QStringList{QStringLiteral("AC:Mains"), QStringLiteral("BAT0:Battery")} << true;
    QTest::newRow("laptop, scope told") << QStringList{QStringLiteral("BAT1:Battery:System")} << true;
    QTest::newRow("wireless mouse") << QStringList{QStringLiteral("hidpp_battery_0:Battery:Device")} << false;
    QTest::newRow("UPS") << QStringList{QStringLiteral("ups:UPS")} << false;
}

void TestPlatformUnix::batteryIsASystemBattery()
{
    QFETCH(QStringList, supplies);
    QFETCH(bool, battery);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Made even when the row lists no supplies, so "none" tests an empty folder and not a missing
    // one.
    QDir().mkpath(root.filePath(QStringLiteral("sys/class/power_supply")));
    for (const QString& supply : supplies) {
        // "BAT1:Battery:System" becomes the folder BAT1 with a type file "Battery" and a scope
        // file "System"; with two parts no scope file is written.
        const QStringList parts = supply.split(u':');
        const QString folder = root.filePath(QStringLiteral("sys/class/power_supply/") + parts[0]);
        writeFile(folder + QStringLiteral("/type"), parts[1].toUtf8() + '\n');
        if (parts.size() > 2)
            writeFile(folder + QStringLiteral("/scope"), parts[2].toUtf8() + '\n');
    }
    QCOMPARE(hasSystemBattery(root.path()), battery);
}

// Needs no display. It creates the QCoreApplication whose file path the autostart test expects in
// the Exec line.
QTEST_GUILESS_MAIN(TestPlatformUnix)
#include "TestPlatformUnix.moc"
