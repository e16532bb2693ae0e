/*
 * Checks the readers that work on adapter lists already fetched from the system, using lists built
 * by hand so that no real hardware is involved. Display lists go through readDisplayAdapters and
 * are compared as four texts, while network lists go through readNetworkAdapters and yield one MAC
 * text. Between them stand the tests of withSystemMemory, which takes the fields made from a wmic
 * answer and replaces their memory when the system's list knows better. Qt Test runs a slot once
 * for each row of the _data slot with the same name, so the column names there must match those in
 * QFETCH.
 */
#include "AdapterFieldsTesting.h"
#include "hardware/AdapterListReaders.h"

#include <QTest>

using namespace quorix;
using platform::DisplayAdapter;
using platform::NetworkAdapter;
using quorix::test::fields;

Q_DECLARE_METATYPE(quorix::WmicAdapter)

namespace {

constexpr quint64 gib = 1024ull * 1024 * 1024;

DisplayAdapter
gpu(const QString& name, quint16 vendorId, quint64 memory, const QString& driver = {}, bool software = false)
{
    return DisplayAdapter{name, vendorId, memory, driver, software};
}

NetworkAdapter
nic(const QString& name, const QByteArray& address, NetworkAdapter::Medium medium, bool physical, bool up)
{
    return NetworkAdapter{name, address, medium, physical, up};
}

// Raw bytes, six to an address. The reader is expected to print them as upper-case hex pairs
// joined by dashes.
const QByteArray cardAddress = QByteArray::fromHex("a4bb6d1e2f30");
const QByteArray wifiAddress = QByteArray::fromHex("3c6aa7c0ffee");

} // namespace

class TestAdapterListReaders : public QObject
{
    Q_OBJECT
private slots:
    void displayAdapters_data()
    {
        QTest::addColumn<QList<DisplayAdapter>>("adapters");
        QTest::addColumn<AdapterFields>("expected");

        const DisplayAdapter basicRender = gpu("Microsoft Basic Render Driver", 0x1414, 0, {}, true);
        const DisplayAdapter radeon = gpu("AMD Radeon RX 7900 XTX", 0x1002, 24 * gib, "31.0.24027.1012");
        // 24 * gib bytes divided by 2^30 gives 24, printed with one decimal.
        const AdapterFields radeonFields("AMD Radeon RX 7900 XTX", "AMD", "31.0.24027.1012", "24.0 GB");

        QTest::newRow("one card") << QList{radeon} << radeonFields;
        QTest::newRow("software flag: passed over") << QList{basicRender, radeon} << radeonFields;
        // The software flag is left false here, so the name alone has to rule this adapter out.
        QTest::newRow("virtual display by name: passed over")
            << QList{gpu("Parsec Virtual Display Adapter", 0x1ab8, 0, "0.45.0.0"), radeon} << radeonFields;
        // Both cards qualify, so list order decides, even though the second has more memory.
        QTest::newRow("the first of two cards")
            << QList{gpu("Intel(R) Arc(TM) A770 Graphics", 0x8086, 16 * gib, "31.0.101.5186"), radeon}
            << fields("Intel(R) Arc(TM) A770 Graphics", "Intel", "31.0.101.5186", "16.0 GB");
        // No maker's word occurs in this name, so 0x10de has to supply NVIDIA.
        QTest::newRow("name names no maker: the vendor id")
            << QList{gpu("GeForce RTX 3060 Lite Hash Rate", 0x10de, 12 * gib, "550.54.14")}
            << fields("GeForce RTX 3060 Lite Hash Rate", "NVIDIA", "550.54.14", "12.0 GB");
        // The id 0x8086 alone would give Intel, but "Radeon" in the name is looked at first. The
        // omitted driver arrives as an empty string and shows as N/A.
        QTest::newRow("the name wins over the id") << QList{gpu("Radeon Pro on an odd bridge", 0x8086, gib)}
                                                   << fields("Radeon Pro on an odd bridge", "AMD", "N/A", "1.0 GB");
        QTest::newRow("unknown maker, no memory, no driver")
            << QList{gpu("Red Hat, Inc. QXL paravirtual graphic card", 0x1b36, 0)}
            << fields("Red Hat, Inc. QXL paravirtual graphic card", "Unknown", "N/A", "N/A");
        QTest::newRow("a nameless card keeps Unknown")
            << QList{gpu("", 0x10de, 8 * gib, "1.2")} << fields("Unknown", "NVIDIA", "1.2", "8.0 GB");
        // There is no fallback to a software adapter: when every entry is passed over, the fields
        // given to the reader come back unchanged.
        QTest::newRow("only software adapters") << QList{basicRender} << AdapterFields{};
        QTest::newRow("empty list") << QList<DisplayAdapter>{} << AdapterFields{};
    }
    void displayAdapters()
    {
        QFETCH(QList<DisplayAdapter>, adapters);
        QFETCH(AdapterFields, expected);
        QCOMPARE(readDisplayAdapters(AdapterFields{}, adapters), expected);
    }

    void wmicMemoryFromTheSystem_data()
    {
        QTest::addColumn<QString>("adapterRam");
        QTest::addColumn<QList<DisplayAdapter>>("adapters");
        QTest::addColumn<QString>("memory");

        // The same adapter name as in the wmic answer built below, so its figure may be used for
        // the correction.
        const QList<DisplayAdapter> sixteen{gpu("Radeon RX 6800 XT", 0x1002, 16 * gib)};
        QTest::newRow("saturated: the 64-bit figure") << "4294967295" << sixteen << "16.0 GB";
        // 4293918720 bytes is 1 MiB short of 4 GiB, so a test for the exact saturated value would
        // miss it. The larger system figure wins instead.
        QTest::newRow("just under 4 GiB, as AMD reports") << "4293918720" << sixteen << "16.0 GB";
        QTest::newRow("wrapped past 4 GiB") << "2147483648" << sixteen << "16.0 GB";
        QTest::newRow("wrapped to zero") << "0" << sixteen << "16.0 GB";
        QTest::newRow("empty cell") << "" << sixteen << "16.0 GB";
        QTest::newRow("name matched in any case")
            << "4294967295" << QList{gpu("RADEON RX 6800 XT", 0x1002, 16 * gib)} << "16.0 GB";
        // 4294967295 is the largest 32-bit value and counts as a ceiling, not a measurement. The
        // system's 2 GiB therefore replaces it although it is smaller.
        QTest::newRow("saturated over a smaller figure: the figure")
            << "4294967295" << QList{gpu("Radeon RX 6800 XT", 0x1002, 2 * gib)} << "2.0 GB";
        // An unsaturated figure is not lowered: 1073741824 bytes is 1 GiB, against 128 MiB from
        // the system.
        QTest::newRow("wmic's figure is larger: kept")
            << "1073741824" << QList{gpu("Radeon RX 6800 XT", 0x1002, gib / 8)} << "1.0 GB";
        QTest::newRow("equal: kept") << "1073741824" << QList{gpu("Radeon RX 6800 XT", 0x1002, gib)} << "1.0 GB";
        // A system figure of zero means nothing is known, so even a saturated cell stays, and
        // 4294967295 / 2^30 rounds to 4.0.
        QTest::newRow("no figure for the adapter")
            << "4294967295" << QList{gpu("Radeon RX 6800 XT", 0x1002, 0)} << "4.0 GB";
        // Memory may be taken from an entry with the same name only, or a second card's size would
        // be shown for this one.
        QTest::newRow("another adapter's figure is not taken")
            << "4294967295" << QList{gpu("NVIDIA GeForce RTX 4090", 0x10de, 24 * gib)} << "4.0 GB";
        QTest::newRow("empty list") << "4294967295" << QList<DisplayAdapter>{} << "4.0 GB";
    }
    void wmicMemoryFromTheSystem()
    {
        QFETCH(QString, adapterRam);
        QFETCH(QList<DisplayAdapter>, adapters);
        QFETCH(QString, memory);
        // The name is fixed, so a row decides through its own list whether a match exists.
        const WmicAdapter wmic{QStringLiteral("Radeon RX 6800 XT"), QStringLiteral("31.0.1"), adapterRam};
        const AdapterFields fromWmic = applyWmicAdapter(AdapterFields{}, wmic);
        // The correction needs the raw wmic answer as well as the finished fields, because the
        // rounded text "4.0 GB" no longer tells a saturated cell from one just below it.
        const AdapterFields corrected = withSystemMemory(fromWmic, wmic, adapters);
        QCOMPARE(corrected.memory, memory);
        // Only the memory is ever corrected: name, vendor and driver stay wmic's.
        QCOMPARE(fields(corrected.name, corrected.vendor, corrected.driver, fromWmic.memory), fromWmic);
    }

    void wmicMemoryWithoutAnAdapterRamColumn()
    {
        // std::nullopt stands for a missing column, unlike the empty cell tested above. Both must
        // let the system's figure in.
        const WmicAdapter wmic{QStringLiteral("Radeon RX 6800 XT"), QStringLiteral("31.0.1"), std::nullopt};
        QCOMPARE(withSystemMemory(applyWmicAdapter(AdapterFields{}, wmic), wmic,
                                  {gpu("Radeon RX 6800 XT", 0x1002, 16 * gib)})
                     .memory,
                 "16.0 GB");
    }

    void networkAdapters_data()
    {
        QTest::addColumn<QList<NetworkAdapter>>("adapters");
        QTest::addColumn<QString>("mac");
        using M = NetworkAdapter::Medium;

        const NetworkAdapter card = nic("Ethernet", cardAddress, M::Ethernet, true, true);
        const NetworkAdapter wifi = nic("Wi-Fi", wifiAddress, M::WiFi, true, true);
        QTest::newRow("a card that is up") << QList{card} << "A4-BB-6D-1E-2F-30";
        QTest::newRow("Wi-Fi counts") << QList{wifi} << "3C-6A-A7-C0-FF-EE";
        // The first entry is up but not physical, the second physical but not up. Wi-Fi then wins
        // over the Ethernet card because it comes earlier, so neither medium is preferred.
        QTest::newRow("virtual and disconnected ones passed over")
            << QList{nic("vEthernet (Default Switch)", QByteArray::fromHex("00155d010203"), M::Ethernet, false, true),
                     nic("Ethernet 2", QByteArray::fromHex("0800270a0b0c"), M::Ethernet, true, false), wifi, card}
            << "3C-6A-A7-C0-FF-EE";
        // wwan0 is physical, up and has a six-byte address, so its medium is the one thing that
        // excludes it.
        QTest::newRow("loopback and tunnels passed over")
            << QList{nic("lo", QByteArray(6, '\0'), M::Other, false, true),
                     nic("wwan0", QByteArray::fromHex("0a0b0c0d0e0f"), M::Other, true, true), card}
            << "A4-BB-6D-1E-2F-30";
        // eth0 and eth1 pass every other condition. An unusable address must not end the search,
        // which has to go on to the third entry.
        QTest::newRow("an all-zero or short address is none")
            << QList{nic("eth0", QByteArray(6, '\0'), M::Ethernet, true, true),
                     nic("eth1", QByteArray::fromHex("a4bb6d"), M::Ethernet, true, true), card}
            << "A4-BB-6D-1E-2F-30";
        // Eight bytes are not cut down to six; with no other entry the answer is Unknown.
        QTest::newRow("an 8-byte hardware address is no MAC")
            << QList{nic("fw0", QByteArray::fromHex("0011223344556677"), M::Ethernet, true, true)} << "Unknown";
        QTest::newRow("nothing up") << QList{nic("Ethernet", cardAddress, M::Ethernet, true, false)} << "Unknown";
        QTest::newRow("empty list") << QList<NetworkAdapter>{} << "Unknown";
    }
    void networkAdapters()
    {
        QFETCH(QList<NetworkAdapter>, adapters);
        QFETCH(QString, mac);
        QCOMPARE(readNetworkAdapters(adapters), mac);
    }
};

QTEST_GUILESS_MAIN(TestAdapterListReaders)
#include "TestAdapterListReaders.moc"
