#include "FakeToolbox.h"
#include "hardware/ToolRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;

namespace {

// A failed run reads as a failed comparison (exit code -1 and the error), not an exception out of the test.
ToolOutput resultOf(const QFuture<ToolOutput>& run)
{
    try {
        return run.result();
    } catch (const ToolError& error) {
        return {-1, QString::fromStdString(error.what())};
    }
}

} // namespace

class TestToolRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { setToolTimeoutForTesting(10s); }
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void argumentsReachTheToolVerbatimAndOutputComesBack()
    {
        FakeToolbox box;
        const QByteArray output = "\r\r\nNode,Name\r\r\nPC,R\xc3\xa9 \"x\"\r\r\n";
        box.install(QStringLiteral("wmic"), output);
        ScopedPath path({box.path()});
        // Text a shell would expand, split or redirect: without one, each argument arrives as it is.
        const QStringList arguments{"path", "two words", "\"quoted\"", "$HOME", "%PATH%", "a&b|c;d>e", "*", ""};

        QFuture<ToolOutput> run = runTool(QStringLiteral("wmic"), arguments);
        QVERIFY(!run.isFinished());
        QTRY_VERIFY(run.isFinished());
        const ToolOutput result = resultOf(run);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.standardOutput, QString::fromLocal8Bit(output));
        QCOMPARE(box.calls(), QList<QStringList>{QStringList{"wmic"} + arguments});
    }

    void exitCodeKeptStandardErrorDroppedStandardInputClosed()
    {
        FakeToolbox box;
        box.install(QStringLiteral("getmac"), "\"N/A\",\"Hardware not present\"\r\n", 3);
        // Like wmic, it reads its standard input to the end; and it writes a mebibyte to standard error.
        box.order(QStringLiteral("getmac"), QStringLiteral(".stdin"));
        box.order(QStringLiteral("getmac"), QStringLiteral(".chatty"));
        ScopedPath path({box.path()});

        QFuture<ToolOutput> run = runTool(QStringLiteral("getmac"), {});
        QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 15000);
        const ToolOutput result = resultOf(run);
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.standardOutput, QStringLiteral("\"N/A\",\"Hardware not present\"\r\n"));
    }

    void missingToolFailsAfterReturning()
    {
        FakeToolbox empty;
        ScopedPath path({empty.path()});
        QFuture<ToolOutput> run = runTool(QStringLiteral("nvidia-smi"), {});
        QVERIFY(!run.isFinished());
        QTRY_VERIFY(run.isFinished());
        QVERIFY_THROWS_EXCEPTION(ToolError, run.result());
    }

    void hungToolIsEndedAndFails()
    {
        FakeToolbox box;
        box.install(QStringLiteral("nvidia-smi"));
        box.order(QStringLiteral("nvidia-smi"), QStringLiteral(".hang"));
        ScopedPath path({box.path()});
        setToolTimeoutForTesting(1500ms);
        QFuture<ToolOutput> run = runTool(QStringLiteral("nvidia-smi"), {});
        QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 10000);
        setToolTimeoutForTesting(10s);

        QVERIFY_THROWS_EXCEPTION(ToolError, run.result());
        const qint64 pid = box.pid(QStringLiteral("nvidia-smi"));
        QVERIFY2(pid > 0, "the tool was ended before it started hanging");
        QTRY_VERIFY(!processExists(pid));
    }

    // A tool that prints without end is ended at the cap, long before its time limit.
    void endlessOutputIsCutOffAndFails()
    {
        FakeToolbox box;
        box.install(QStringLiteral("nvidia-smi"));
        box.order(QStringLiteral("nvidia-smi"), QStringLiteral(".endless"));
        ScopedPath path({box.path()});
        setToolTimeoutForTesting(60s);
        QFuture<ToolOutput> run = runTool(QStringLiteral("nvidia-smi"), {});
        QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 30000);
        setToolTimeoutForTesting(10s);

        try {
            run.result();
            QFAIL("an endless output was taken as an answer");
        } catch (const ToolError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("printed more than")), error.what());
        }
        const qint64 pid = box.pid(QStringLiteral("nvidia-smi"));
        QVERIFY(pid > 0);
        QTRY_VERIFY(!processExists(pid));
    }

    // A tool that hangs does not outlive the program, however the program ends: asked to end (SIGTERM),
    // it leaves its event loop and ends the tool; killed, the system ends the tool (on Linux through the
    // parent-death signal, on Windows through the job object).
    void toolsEndWithTheProgram_data()
    {
        QTest::addColumn<bool>("asked");
        if (QSysInfo::productType() != QLatin1String("windows"))
            QTest::newRow("asked to end") << true;
        QTest::newRow("killed") << false;
    }
    void toolsEndWithTheProgram()
    {
        QFETCH(bool, asked);
        FakeToolbox box;
        box.install(QStringLiteral("getmac"));
        box.order(QStringLiteral("getmac"), QStringLiteral(".hang"));

        QProcess host;
        // The fake tool first; the rest of PATH stays, where Windows finds the host's libraries.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           box.path() + QDir::listSeparator() + environment.value(QStringLiteral("PATH")));
        host.setProcessEnvironment(environment);
        host.start(QStringLiteral(QUORIX_TOOL_HOST), {QStringLiteral("getmac")});
        QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(box.pid(QStringLiteral("getmac")) > 0, 10000);
        const qint64 tool = box.pid(QStringLiteral("getmac"));
        QVERIFY(processExists(tool));

        if (asked)
            host.terminate();
        else
            host.kill();
        QVERIFY(host.waitForFinished(10000));
        if (asked) {
            QCOMPARE(host.exitStatus(), QProcess::NormalExit);
            QCOMPARE(host.exitCode(), 0);
            const QByteArray said = host.readAllStandardOutput();
            QVERIFY2(said.trimmed().endsWith("left the event loop; the run settled"), said.constData());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(tool), 10000);
    }

    void findsToolsOnlyInAbsolutePathFolders_data()
    {
        QTest::addColumn<QStringList>("pathEntries");
        QTest::addColumn<bool>("found");
        // The tool lies in the current folder, "<planted>"; "<other>" is an empty folder.
        QTest::newRow("absolute entry") << QStringList{"<planted>"} << true;
        QTest::newRow("current folder, not on PATH") << QStringList{"<other>"} << false;
        QTest::newRow("dot entry") << QStringList{".", "<other>"} << false;
        QTest::newRow("relative entry") << QStringList{"../<planted name>"} << false;
        QTest::newRow("empty PATH") << QStringList{} << false;
    }
    void findsToolsOnlyInAbsolutePathFolders()
    {
        QFETCH(QStringList, pathEntries);
        QFETCH(bool, found);
        FakeToolbox planted;
        planted.install(QStringLiteral("nvidia-smi"));
        FakeToolbox other;
        for (QString& entry : pathEntries) {
            entry.replace(QStringLiteral("<planted name>"), QFileInfo(planted.path()).fileName())
                .replace(QStringLiteral("<planted>"), planted.path())
                .replace(QStringLiteral("<other>"), other.path());
        }
        ScopedCurrentFolder current(planted.path());
        ScopedPath path(pathEntries);

        const QString tool = findTool(QStringLiteral("nvidia-smi"));
        QCOMPARE(!tool.isEmpty(), found);
        if (found) {
            QVERIFY(QFileInfo(tool).isAbsolute());
            QCOMPARE(QFileInfo(tool).dir(), QDir(planted.path()));
        }
    }
};

QTEST_GUILESS_MAIN(TestToolRunner)
#include "TestToolRunner.moc"
