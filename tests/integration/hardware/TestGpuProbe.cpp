/*
 * Tests the GPU probe from outside, with fake tools on PATH for nvidia-smi, wmic and getmac and
 * with adapter lists the test supplies for the system's. The table rows give what the sources
 * answer and the record expected from them; the logged tool calls, or the number of times the
 * lists were asked, show which sources the probe turned to. init() installs empty lists and a log
 * capture, and cleanup() removes them and then fails the test if anything was logged. Probes run
 * asynchronously, so a test has to wait for the result while its PATH is still in force.
 */
#include "FakeToolbox.h"
#include "common/Log.h"
#include "hardware/GpuData.h"
#include "hardware/SystemSources.h"
#include "hardware/ToolRunner.h"

#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <thread>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;
using platform::DisplayAdapter;
using platform::NetworkAdapter;

namespace {

// What one fake tool does in a row of the probe table.
struct Tool
{
    // False leaves the tool out of the folder altogether, which differs from a tool that runs and
    // prints nothing.
    bool present = false;
    QByteArray output;
    int exitCode = 0;
    QStringList orders; // ".hang", ".stdin"

    static Tool absent() { return {}; }
    static Tool prints(const QByteArray& output, int exitCode = 0) { return {true, output, exitCode, {}}; }
    static Tool printsFixture(const QString& name, int exitCode = 0) { return prints(fixtureBytes(name), exitCode); }
    // Works on a copy, so nvidia.with(".hang") in one row leaves the nvidia used by later rows
    // unchanged.
    Tool with(const QString& order) const
    {
        Tool tool = *this;
        tool.orders << order;
        return tool;
    }
};

// The expected runs take the shape FakeToolbox::calls() returns, tool name first and then one
// entry per argument, so a changed or reordered argument fails the comparison.
const QStringList nvidiaCall{"nvidia-smi", "--query-gpu=name,driver_version,memory.total",
                             "--format=csv,noheader,nounits"};
const QStringList wmicCall{"wmic",       "path", "win32_videocontroller", "get", "name,driverversion,adapterram",
                           "/format:csv"};
const QStringList getmacCall{"getmac", "/fo", "csv", "/nh"};

// The order is that of the "record" columns: name, vendor, driver, memory, MAC address.
QStringList texts(const GpuData& data)
{
    return {data.name(), data.vendor(), data.driver(), data.memory(), data.mac()};
}

// Absent tools are skipped. Order files are written after the copy and before the probe starts,
// because the fake tool looks for them when it runs.
void installTools(FakeToolbox& box, const QList<std::pair<QString, Tool>>& tools)
{
    for (const auto& [name, tool] : tools) {
        if (!tool.present)
            continue;
        box.install(name, tool.output, tool.exitCode);
        for (const QString& order : tool.orders)
            box.order(name, order);
    }
}

constexpr quint64 gib = 1024ull * 1024 * 1024;
// The last field marks a software adapter. The probe has to pass it over even where it is listed
// first, as in the tables below.
const DisplayAdapter basicRender{"Microsoft Basic Render Driver", 0x1414, 0, {}, true};
const DisplayAdapter radeon7900{"AMD Radeon RX 7900 XTX", 0x1002, 24 * gib, "31.0.24027.1012", false};
const DisplayAdapter radeon580{"Radeon RX 580 Series", 0x1002, 8 * gib, "31.0.21912.14", false};
// The last two fields say whether there is hardware behind the interface and whether it is up.
// This one is up but virtual, the next is hardware but down, and the Wi-Fi card is both, so it is
// the one whose address the probe may use.
const NetworkAdapter hyperVSwitch{"vEthernet (Default Switch)", QByteArray::fromHex("00155d010203"),
                                  NetworkAdapter::Medium::Ethernet, false, true};
const NetworkAdapter unplugged{"Ethernet", QByteArray::fromHex("001a2b3c4d5e"), NetworkAdapter::Medium::Ethernet, true,
                               false};
const NetworkAdapter wifi{"Wi-Fi", QByteArray::fromHex("3c6aa7c0ffee"), NetworkAdapter::Medium::WiFi, true, true};

} // namespace

// Has to stand at global scope and ahead of the QFETCH lines that read a Tool, so the unnamed
// namespace closes before it and opens again after it.
Q_DECLARE_METATYPE(Tool)

namespace {

// The system's lists as a test sets them, counting how often the probe asks.
struct FakeSystem
{
    QList<DisplayAdapter> gpus;
    QList<NetworkAdapter> nics;
    // Atomic because the lists are asked from other threads while the test thread waits and later
    // reads the counts.
    std::atomic<int> gpuAsks = 0;
    std::atomic<int> nicAsks = 0;
    // Lets lists that never answer end at last; shared, as their threads may outlive this record.
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);

    // The sources keep a pointer to this record, so it must live until other sources replace them;
    // cleanup() does that before the next init() destroys the record. Fill gpus and nics before a
    // probe starts, as nothing guards them against a change during a read.
    void install()
    {
        setSystemSourcesForTesting({[this] {
                                        ++gpuAsks;
                                        return gpus;
                                    },
                                    [this] {
                                        ++nicAsks;
                                        return nics;
                                    }});
    }
};

} // namespace

class TestGpuProbe : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Long enough for a tool starting on a busy machine, short enough for the hanging ones.
        setToolTimeoutForTesting(1500ms);
    }
    void init()
    {
        // Unless a test says otherwise, the system lists nothing: the rows below are about the tools.
        _system = std::make_unique<FakeSystem>();
        // The lists are still empty here. A test fills them afterwards, which works because the
        // sources read the members at the time they are asked.
        _system->install();
        _logLines.clear();
        setLogSinkForTesting([this](const QString& line) { _logLines << line; });
        // Turns any Qt warning during the test into a failure, including one from starting or
        // ending a tool process.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    void cleanup()
    {
        *_system->released = true;
        setSystemSourcesForTesting({});
        setSourceTimeoutForTesting(0ms);
        setLogSinkForTesting({});
        // Comes last because a failed QVERIFY2 returns at once and would skip the lines that take
        // the sources and the sink away. An empty log is demanded even of the rows where a tool
        // fails or hangs.
        QVERIFY2(_logLines.isEmpty(), qPrintable(_logLines.join(u'\n')));
    }

    // Each row gives the three tools, the record in the order of texts() and the runs in the order
    // they must happen. As the system's lists are empty here, a value no tool supplies ends as
    // "Unknown" or "N/A".
    void fetch_data()
    {
        QTest::addColumn<Tool>("nvidia");
        QTest::addColumn<Tool>("wmic");
        QTest::addColumn<Tool>("getmac");
        QTest::addColumn<QStringList>("record");
        QTest::addColumn<QList<QStringList>>("calls");

        const Tool nvidia = Tool::printsFixture("nvidia-smi-one-adapter.csv");
        const Tool radeon = Tool::printsFixture("wmic-radeon.csv");
        const Tool getmac = Tool::printsFixture("getmac-adapters.csv");
        const QString mac = "00-1A-2B-3C-4D-5E";
        const QStringList radeonRecord{"Radeon RX 580 Series", "AMD", "31.0.21912.14", "4.0 GB", mac};

        QTest::newRow("nvidia-smi answers, wmic not run")
            << nvidia << radeon << getmac << QStringList{"NVIDIA GeForce RTX 3060", "NVIDIA", "531.41", "12288 MB", mac}
            << QList<QStringList>{nvidiaCall, getmacCall};
        QTest::newRow("no nvidia-smi: Radeon through wmic")
            << Tool::absent() << radeon << getmac << radeonRecord << QList<QStringList>{wmicCall, getmacCall};
        // Three fields were asked for and two came back, so the whole answer is dropped, even the
        // usable name and driver, and wmic supplies the card.
        QTest::newRow("nvidia-smi prints two pieces")
            << Tool::prints("NVIDIA GeForce RTX 3060, 531.41\r\n") << radeon << getmac << radeonRecord
            << QList<QStringList>{nvidiaCall, wmicCall, getmacCall};
        // The exit code decides here: after a 9 the probe moves on to wmic, whose result is the
        // Intel card.
        QTest::newRow("nvidia-smi without its driver (exit 9)")
            << Tool::printsFixture("nvidia-smi-no-driver.txt", 9) << Tool::printsFixture("wmic-intel-and-nvidia.csv")
            << getmac << QStringList{"Intel(R) UHD Graphics 770", "Intel", "31.0.101.4502", "1.0 GB", mac}
            << QList<QStringList>{nvidiaCall, wmicCall, getmacCall};
        // The hanging run still counts as a call. It uses up the 1500 ms limit set in
        // initTestCase(), and only then does wmic start.
        QTest::newRow("nvidia-smi hangs: ended, wmic runs") << nvidia.with(".hang") << radeon << getmac << radeonRecord
                                                            << QList<QStringList>{nvidiaCall, wmicCall, getmacCall};
        // The normal record is expected, so the probe must not leave wmic waiting for input until
        // the time limit ends it.
        QTest::newRow("wmic waits for its standard input") << Tool::absent() << radeon.with(".stdin") << getmac
                                                           << radeonRecord << QList<QStringList>{wmicCall, getmacCall};
        // The output is the fixture that gives a full Radeon record in the rows above; exit code 1
        // alone makes the probe discard it.
        QTest::newRow("wmic fails (exit 1)")
            << Tool::absent() << Tool::printsFixture("wmic-radeon.csv", 1) << getmac
            << QStringList{"Unknown", "Unknown", "N/A", "N/A", mac} << QList<QStringList>{wmicCall, getmacCall};
        // The card's data stands although the MAC address is missing: the two halves of the record
        // fail independently.
        QTest::newRow("getmac's first adapter not present")
            << nvidia << Tool::absent() << Tool::printsFixture("getmac-first-not-present.csv")
            << QStringList{"NVIDIA GeForce RTX 3060", "NVIDIA", "531.41", "12288 MB", "Unknown"}
            << QList<QStringList>{nvidiaCall, getmacCall};
        QTest::newRow("getmac fails (exit 1)")
            << nvidia << Tool::absent() << Tool::printsFixture("getmac-adapters.csv", 1)
            << QStringList{"NVIDIA GeForce RTX 3060", "NVIDIA", "531.41", "12288 MB", "Unknown"}
            << QList<QStringList>{nvidiaCall, getmacCall};
        QTest::newRow("getmac hangs") << nvidia << Tool::absent() << getmac.with(".hang")
                                      << QStringList{"NVIDIA GeForce RTX 3060", "NVIDIA", "531.41", "12288 MB",
                                                     "Unknown"}
                                      << QList<QStringList>{nvidiaCall, getmacCall};
        // An absent tool leaves no entry in the log, so the expected list of calls is empty and
        // not a list of failed attempts.
        QTest::newRow("no tool at all") << Tool::absent() << Tool::absent() << Tool::absent()
                                        << QStringList{"Unknown", "Unknown", "N/A", "N/A", "Unknown"}
                                        << QList<QStringList>{};
    }
    void fetch()
    {
        QFETCH(Tool, nvidia);
        QFETCH(Tool, wmic);
        QFETCH(Tool, getmac);
        QFETCH(QStringList, record);
        QFETCH(QList<QStringList>, calls);

        FakeToolbox box;
        // Kept in a variable, unlike in the test with the system's lists, because the loop at the
        // end needs the names and orders again.
        const QList<std::pair<QString, Tool>> tools{{"nvidia-smi", nvidia}, {"wmic", wmic}, {"getmac", getmac}};
        installTools(box, tools);
        ScopedPath path({box.path()});

        QFuture<GpuData> probe = GpuData::fetch();
        // The probe must hand back its future before the tools are done; a fetch() that blocked
        // its caller would be finished here.
        QVERIFY(!probe.isFinished());
        // Leaves ample room for the time limits: even three tools hanging for 1500 ms each would
        // add up to 4.5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), 15000);
        QCOMPARE(texts(probe.result()), record);
        QCOMPARE(box.calls(), calls);
        // Giving up on a tool is not enough, its process must be ended too. The end may come
        // slightly after the result, so the check is repeated for a while.
        for (const auto& [name, tool] : tools) {
            if (tool.orders.contains(".hang"))
                QTRY_VERIFY(!processExists(box.pid(name)));
        }
    }

    // Here the system's lists hold adapters, and the last column tells how often each may be
    // asked. {1, 0} means that the adapter list was read once and the network list not at all.
    void fetchWithTheSystemsLists_data()
    {
        QTest::addColumn<Tool>("nvidia");
        QTest::addColumn<Tool>("wmic");
        QTest::addColumn<Tool>("getmac");
        QTest::addColumn<QList<DisplayAdapter>>("gpus");
        QTest::addColumn<QList<NetworkAdapter>>("nics");
        QTest::addColumn<QStringList>("record");
        QTest::addColumn<QList<int>>("asks"); // of the adapter list, of the network list

        const Tool nvidia = Tool::printsFixture("nvidia-smi-one-adapter.csv");
        const Tool getmac = Tool::printsFixture("getmac-adapters.csv");
        const QString mac = "00-1A-2B-3C-4D-5E";
        const QStringList radeon7900Record{"AMD Radeon RX 7900 XTX", "AMD", "31.0.24027.1012", "24.0 GB"};
        const QList<DisplayAdapter> gpus{basicRender, radeon7900};
        const QList<NetworkAdapter> nics{hyperVSwitch, unplugged, wifi};

        // nvidia-smi gives the card and getmac the address, so neither list is needed and both
        // counts stay 0.
        QTest::newRow("tools answer: the network list is not asked")
            << nvidia << Tool::absent() << getmac << gpus << nics
            << QStringList{"NVIDIA GeForce RTX 3060", "NVIDIA", "531.41", "12288 MB", mac} << QList{0, 0};
        // basicRender comes first in the list but is a software adapter, so the record is that of
        // the Radeon behind it.
        QTest::newRow("no wmic: the first card DXGI or DRM lists")
            << Tool::absent() << Tool::absent() << getmac << gpus << nics << (radeon7900Record + QStringList{mac})
            << QList{1, 0};
        QTest::newRow("wmic cannot find its CSV format")
            << Tool::absent() << Tool::printsFixture("wmic-invalid-xsl.txt", 44210) << getmac << gpus << nics
            << (radeon7900Record + QStringList{mac}) << QList{1, 0};
        // The row separates its lines with CR CR LF, so the parser must cope with the extra
        // carriage return. The one adapter it names is software, and the probe turns to the
        // system's list.
        QTest::newRow("wmic lists software adapters only")
            << Tool::absent()
            << Tool::prints("Node,AdapterRAM,DriverVersion,Name\r\r\nPC,0,10.0.1,Microsoft Basic Display Adapter\r\r\n")
            << getmac << gpus << nics << (radeon7900Record + QStringList{mac}) << QList{1, 0};
        // The same wmic fixture gives "4.0 GB" in the table of fetch_data(). With radeon580 listed
        // by the system at 8 * gib, its figure replaces wmic's and the record says "8.0 GB".
        QTest::newRow("wmic's 4 GiB ceiling: the same adapter's 64-bit figure")
            << Tool::absent() << Tool::printsFixture("wmic-radeon.csv") << getmac << QList{basicRender, radeon580}
            << nics << QStringList{"Radeon RX 580 Series", "AMD", "31.0.21912.14", "8.0 GB", mac} << QList{1, 0};
        QTest::newRow("wmic's card passed over the basic display adapter, memory from the system")
            << Tool::absent() << Tool::printsFixture("wmic-basic-display-first.csv") << getmac << gpus << nics
            << (radeon7900Record + QStringList{mac}) << QList{1, 0};
        // getmac ran but gave no usable address, so the network list is asked once. The switch is
        // virtual and the Ethernet card is down, which leaves the Wi-Fi card's 3C-6A-A7-C0-FF-EE.
        QTest::newRow("getmac's first adapter not present: the Wi-Fi card that is up")
            << nvidia << Tool::absent() << Tool::printsFixture("getmac-first-not-present.csv") << gpus << nics
            << QStringList{"NVIDIA GeForce RTX 3060", "NVIDIA", "531.41", "12288 MB", "3C-6A-A7-C0-FF-EE"}
            << QList{0, 1};
        // Both lists are asked once and hold nothing acceptable. A software adapter or a virtual
        // or unplugged interface must not be used even as a last resort.
        QTest::newRow("nothing at all, the system lists only what is not wanted")
            << Tool::absent() << Tool::absent() << Tool::absent() << QList{basicRender}
            << QList{hyperVSwitch, unplugged} << QStringList{"Unknown", "Unknown", "N/A", "N/A", "Unknown"}
            << QList{1, 1};
    }
    void fetchWithTheSystemsLists()
    {
        QFETCH(Tool, nvidia);
        QFETCH(Tool, wmic);
        QFETCH(Tool, getmac);
        QFETCH(QList<DisplayAdapter>, gpus);
        QFETCH(QList<NetworkAdapter>, nics);
        QFETCH(QStringList, record);
        QFETCH(QList<int>, asks);

        // Set before fetch() because the probe may read the lists from another thread as soon as
        // it starts.
        _system->gpus = gpus;
        _system->nics = nics;
        FakeToolbox box;
        installTools(box, {{"nvidia-smi", nvidia}, {"wmic", wmic}, {"getmac", getmac}});
        ScopedPath path({box.path()});

        QFuture<GpuData> probe = GpuData::fetch();
        QVERIFY(!probe.isFinished());
        QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), 15000);
        QCOMPARE(texts(probe.result()), record);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{_system->gpuAsks, _system->nicAsks}), asks);
    }

    void systemListsPastTheirTimeLimit_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("never answer") << false;
        QTest::newRow("throw") << true;
    }
    void systemListsPastTheirTimeLimit()
    {
        // A wedged driver: the lists never come back (or fail), and the probe goes on without them.
        QFETCH(bool, throws);
        // Shortens the wait for a list that does not answer, so the two probes below finish well
        // within their 10 seconds.
        setSourceTimeoutForTesting(300ms);
        auto returned = std::make_shared<std::atomic<int>>(0);
        // Captures shared pointers and a plain bool, nothing of the test object or the stack,
        // because the threads running it may go on after the probe has given up on them.
        const auto stuck = [released = _system->released, returned, throws] {
            if (throws) {
                // Counted before the throw, so the total at the end is the same whether the lists
                // fail or hang.
                ++*returned;
                throw std::runtime_error("driver gone");
            }
            while (!*released)
                std::this_thread::sleep_for(10ms);
            ++*returned;
        };
        // Replaces the sources init() installed. The adapters returned after the release are good
        // ones on purpose: if a late answer were used, the record would not read "Unknown".
        setSystemSourcesForTesting({[stuck] {
                                        stuck();
                                        return QList{radeon7900};
                                    },
                                    [stuck] {
                                        stuck();
                                        return QList{wifi};
                                    }});
        // The folder stays empty, so no tool is found and the probe depends on the two lists
        // alone.
        FakeToolbox box;
        ScopedPath path({box.path()});

        QFuture<GpuData> probe = GpuData::fetch();
        QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), 10000);
        QCOMPARE(texts(probe.result()), (QStringList{"Unknown", "Unknown", "N/A", "N/A", "Unknown"}));
        QFuture<QString> mac = GpuData::fetchMac();
        QTRY_VERIFY_WITH_TIMEOUT(mac.isFinished(), 10000);
        QCOMPARE(mac.result(), "Unknown");

        // Let the stuck threads end, and their objects go, before the next test.
        *_system->released = true;
        // Three calls in all: fetch() asks the adapter list and the network list, and fetchMac()
        // asks the network list once more.
        QTRY_COMPARE(returned->load(), 3);
        QTest::qWait(100);
    }

    void fetchMacRunsGetmacAloneEveryTime()
    {
        FakeToolbox box;
        box.install("nvidia-smi", fixtureBytes("nvidia-smi-one-adapter.csv"));
        box.install("getmac", fixtureBytes("getmac-adapters.csv"));
        ScopedPath path({box.path()});

        QFuture<QString> first = GpuData::fetchMac();
        QVERIFY(!first.isFinished());
        QTRY_VERIFY(first.isFinished());
        QCOMPARE(first.result(), "00-1A-2B-3C-4D-5E");

        // Nothing is kept between runs: the tool's new answer is the new result.
        box.install("getmac", "\"0A-00-27-00-00-12\",\"Media disconnected\"\r\n");
        QFuture<QString> second = GpuData::fetchMac();
        QTRY_VERIFY(second.isFinished());
        QCOMPARE(second.result(), "0A-00-27-00-00-12");
        // Two runs of getmac and none of nvidia-smi, although that is installed: asking for the
        // address alone must not start a card query.
        QCOMPARE(box.calls(), (QList<QStringList>{getmacCall, getmacCall}));
    }

    void toolPlantedInCurrentFolderNeverRuns_data()
    {
        QTest::addColumn<bool>("nvidiaOnPath");
        QTest::addColumn<bool>("dotOnPath");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<QStringList>>("calls");
        QTest::newRow("current folder not on PATH")
            << false << false << "Radeon RX 580 Series" << QList<QStringList>{wmicCall, getmacCall};
        QTest::newRow("PATH holds \".\"")
            << false << true << "Radeon RX 580 Series" << QList<QStringList>{wmicCall, getmacCall};
        // Windows, given a bare name, would search the current folder before PATH.
        QTest::newRow("also on PATH") << true << false << "NVIDIA GeForce RTX 3060"
                                      << QList<QStringList>{nvidiaCall, getmacCall};
    }
    void toolPlantedInCurrentFolderNeverRuns()
    {
        QFETCH(bool, nvidiaOnPath);
        QFETCH(bool, dotOnPath);
        QFETCH(QString, name);
        QFETCH(QList<QStringList>, calls);
        FakeToolbox planted;
        // A complete three-field answer, so if this copy ran, the name "Planted GPU" would show up
        // in the record.
        planted.install("nvidia-smi", "Planted GPU, 1.0, 1024\r\n");
        FakeToolbox box;
        if (nvidiaOnPath)
            box.install("nvidia-smi", fixtureBytes("nvidia-smi-one-adapter.csv"));
        box.install("wmic", fixtureBytes("wmic-radeon.csv"));
        box.install("getmac", fixtureBytes("getmac-adapters.csv"));
        // Declared outside the block so the result can be checked once PATH and the current folder
        // are restored. The wait stays inside, because the probe looks for its tools while it
        // runs. Leaving the block also frees the planted folder, which Windows would not delete
        // while it is the current one.
        QFuture<GpuData> probe;
        {
            ScopedCurrentFolder current(planted.path());
            ScopedPath path(dotOnPath ? QStringList{".", box.path()} : QStringList{box.path()});
            probe = GpuData::fetch();
            QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), 15000);
        }
        QCOMPARE(probe.result().name(), name);
        // The planted tool logs every run of its own beside itself.
        QCOMPARE(planted.calls(), QList<QStringList>{});
        QCOMPARE(box.calls(), calls);
    }

private:
    std::unique_ptr<FakeSystem> _system;
    QStringList _logLines;
};

QTEST_GUILESS_MAIN(TestGpuProbe)
#include "TestGpuProbe.moc"
