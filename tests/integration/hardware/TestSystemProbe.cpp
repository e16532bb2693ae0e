#include "FakeToolbox.h"
#include "common/Log.h"
#include "hardware/AdapterListReaders.h"
#include "hardware/GpuData.h"
#include "platform/DisplayAdapters.h"
#include "platform/NetworkAdapters.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace quorix;
using namespace quorix::test;

namespace {

QString texts(const GpuData& data)
{
    return QStringList{data.name(), data.vendor(), data.driver(), data.memory(), data.mac()}.join(" | ");
}

// What a record may look like on any machine, whatever it has: texts, never blanks or line breaks.
void verifyWellFormed(const GpuData& data)
{
    for (const QString& text : {data.name(), data.vendor(), data.driver(), data.memory(), data.mac()}) {
        QVERIFY2(!text.trimmed().isEmpty(), "a blank field");
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[\\r\\n]"))), qPrintable(text));
    }
    const QStringList vendors{"NVIDIA", "AMD", "Intel", "Unknown"};
    QVERIFY2(vendors.contains(data.vendor()), qPrintable(data.vendor()));
    static const QRegularExpression memory(QStringLiteral("^(N/A|[0-9]+(\\.[0-9]+)? MB|[0-9]+\\.[0-9] GB)$"));
    QVERIFY2(memory.match(data.memory()).hasMatch(), qPrintable(data.memory()));
    static const QRegularExpression mac(QStringLiteral("^(Unknown|[0-9A-F]{2}(-[0-9A-F]{2}){5})$"));
    QVERIFY2(mac.match(data.mac()).hasMatch(), qPrintable(data.mac()));
}

} // namespace

// The real probe on the machine that runs the tests: the system's own lists (DXGI, the registry and
// the adapter list under Windows and Wine; sysfs on Linux), with and without the tools.
class TestSystemProbe : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        _logLines.clear();
        setLogSinkForTesting([this](const QString& line) { _logLines << line; });
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    void cleanup()
    {
        setLogSinkForTesting({});
        QVERIFY2(_logLines.isEmpty(), qPrintable(_logLines.join(u'\n')));
    }

    void systemListsAloneWithNoToolOnPath()
    {
        FakeToolbox empty;
        ScopedPath path({empty.path()});
        QFuture<GpuData> probe = GpuData::fetch();
        QVERIFY(!probe.isFinished());
        QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), 60000);
        const GpuData data = probe.result();
        verifyWellFormed(data);
        qInfo("no tools: %s", qPrintable(texts(data)));

        // With no tool to answer, the record is what the system's own lists say.
        const AdapterFields fromList = readDisplayAdapters(AdapterFields{}, platform::displayAdapters());
        QCOMPARE((QStringList{data.name(), data.vendor(), data.driver(), data.memory()}),
                 (QStringList{fromList.name, fromList.vendor, fromList.driver, fromList.memory}));
        QCOMPARE(data.mac(), readNetworkAdapters(platform::networkAdapters()));
        QCOMPARE(empty.calls(), QList<QStringList>{});
    }

    void asTheUserRunsIt()
    {
        // Whatever tools this machine has on its PATH.
        QFuture<GpuData> probe = GpuData::fetch();
        QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), 90000);
        verifyWellFormed(probe.result());
        qInfo("as the user runs it: %s", qPrintable(texts(probe.result())));
        QFuture<QString> mac = GpuData::fetchMac();
        QTRY_VERIFY_WITH_TIMEOUT(mac.isFinished(), 60000);
        QCOMPARE(mac.result(), probe.result().mac());
    }

    void systemListsAreWellFormed()
    {
        const QList<platform::DisplayAdapter> displays = platform::displayAdapters();
        for (const platform::DisplayAdapter& adapter : displays) {
            qInfo("adapter: %s, vendor %04x, %llu bytes, driver %s%s", qPrintable(adapter.name), adapter.vendorId,
                  static_cast<unsigned long long>(adapter.memoryBytes), qPrintable(adapter.driverVersion),
                  adapter.software ? ", software" : "");
            QVERIFY(!adapter.name.trimmed().isEmpty());
            QVERIFY(!adapter.name.contains(QLatin1Char('\0')));
            QCOMPARE(adapter.name, adapter.name.trimmed());
            QCOMPARE(adapter.driverVersion, adapter.driverVersion.trimmed());
            // A card is on a bus and has a maker; no card has a terabyte of its own memory.
            if (!adapter.software)
                QVERIFY2(adapter.vendorId != 0, qPrintable(adapter.name));
            QVERIFY(adapter.memoryBytes < (quint64(1) << 40));
        }
        const QList<platform::NetworkAdapter> networks = platform::networkAdapters();
        for (const platform::NetworkAdapter& adapter : networks) {
            qInfo("network adapter: %s, %s, medium %d%s%s", qPrintable(adapter.name),
                  adapter.address.toHex(':').constData(), static_cast<int>(adapter.medium),
                  adapter.physical ? ", physical" : "", adapter.up ? ", up" : "");
            QVERIFY(!adapter.name.isEmpty());
            QVERIFY(adapter.address.size() <= 32);
            if (adapter.medium != platform::NetworkAdapter::Medium::Other)
                QVERIFY2(adapter.address.size() == 6, qPrintable(adapter.name));
        }
#ifdef Q_OS_LINUX
        // Every interface the kernel lists, and every card on the PCI bus, as the folders show them.
        QCOMPARE(networks.size(),
                 QDir(QStringLiteral("/sys/class/net")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
        qsizetype cards = 0;
        const QString drm = QStringLiteral("/sys/class/drm");
        const QStringList entries = QDir(drm).entryList({QStringLiteral("card*")}, QDir::AllEntries);
        for (const QString& entry : entries) {
            const QString device = drm + u'/' + entry + QStringLiteral("/device");
            if (!entry.contains(u'-') &&
                QFileInfo(device + QStringLiteral("/subsystem")).symLinkTarget().endsWith(QStringLiteral("/pci")))
                ++cards;
        }
        QCOMPARE(displays.size(), cards);
#endif
    }

private:
    QStringList _logLines;
};

QTEST_GUILESS_MAIN(TestSystemProbe)
#include "TestSystemProbe.moc"
