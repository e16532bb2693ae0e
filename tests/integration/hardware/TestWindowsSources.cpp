/*
 * Runs the Windows adapter readers on inputs built in memory, so the expected answers don't depend
 * on the machine's own hardware. Helpers turn short values into raw registry bytes, DXGI
 * descriptions and adapter rows, and each data function pairs such input with the result it should
 * give. Just the driver key test touches the system: it writes its values under a key in
 * HKEY_CURRENT_USER and reads them back through an open handle. That key's path is made before the
 * first test and its whole tree is deleted after the last.
 */
#include "hardware/AdapterListReaders.h"
#include "platform/win/DisplayDriverKeys.h"
#include "platform/win/DxgiAdapters.h"
#include "platform/win/NetworkAdapterRows.h"

#include <QTest>
#include <QUuid>

#include <cstring>

using namespace quorix;
using namespace quorix::platform;

namespace {

// The first factor is unsigned 64-bit, so products such as 16 * gib (17179869184) don't overflow a
// 32-bit int.
constexpr quint64 gib = 1024ull * 1024 * 1024;

// One registry value as a driver writes it: name, type and raw bytes.
struct RegistryValue
{
    QString name;
    DWORD type = REG_SZ;
    // Stored exactly as given and not matched against the type, which lets a row pair a type with
    // bytes that don't fit it.
    QByteArray data;
};

// UTF-16 bytes as the registry holds a string: "1" becomes 31 00 and, when terminated, 00 00 after
// it. An empty terminated text is the two zero bytes alone.
QByteArray text(const QString& value, bool terminated = true)
{
    // The size is passed in bytes, two for each UTF-16 unit. Without it QByteArray would stop at
    // the first zero byte, which for ASCII text is the second one.
    QByteArray bytes(reinterpret_cast<const char*>(value.utf16()), value.size() * 2);
    if (terminated)
        bytes.append(2, '\0');
    return bytes;
}

// Lowest byte first, cut to the given size: 7 in four bytes is 07 00 00 00. Higher bytes are
// dropped without notice, and size must not exceed 8, since a shift by 64 bits is undefined.
QByteArray littleEndian(quint64 value, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return bytes;
}

RegistryValue driverDesc(const QString& value)
{
    return {"DriverDesc", REG_SZ, text(value)};
}
RegistryValue driverVersion(const QString& value)
{
    return {"DriverVersion", REG_SZ, text(value)};
}
// The value takes eight bytes whatever the type, so the same figure can be written as REG_QWORD or
// as REG_BINARY.
RegistryValue qwMemorySize(quint64 value, DWORD type = REG_QWORD)
{
    return {"HardwareInformation.qwMemorySize", type, littleEndian(value, 8)};
}
// Four bytes hold at most 0xffffffff, one byte short of 4 GiB; 2 * gib becomes 00 00 00 80.
RegistryValue memorySize(quint64 value, DWORD type = REG_BINARY)
{
    return {"HardwareInformation.MemorySize", type, littleEndian(value, 4)};
}

DisplayDriverKey
key(const QString& description, quint16 vendorId, quint16 deviceId, const QString& version, quint64 memory)
{
    return {description, vendorId, deviceId, version, memory};
}

// A description as DXGI fills it: the text in a fixed array of 128 characters.
DxgiAdapter dxgi(const QString& description,
                 UINT vendorId,
                 UINT deviceId,
                 quint64 dedicated,
                 UINT flags = 0,
                 qint64 userModeDriverVersion = 0)
{
    DxgiAdapter adapter;
    // Capped at the array's size, with no terminator copied. The 134 characters of the over-long
    // row therefore fill all 128 places and lose the last six.
    const qsizetype length = std::min<qsizetype>(description.size(), std::size(adapter.description.Description));
    std::memcpy(adapter.description.Description, description.utf16(), static_cast<size_t>(length) * sizeof(wchar_t));
    adapter.description.VendorId = vendorId;
    adapter.description.DeviceId = deviceId;
    adapter.description.DedicatedVideoMemory = static_cast<SIZE_T>(dedicated);
    adapter.description.Flags = flags;
    adapter.userModeDriverVersion = userModeDriverVersion;
    return adapter;
}

DisplayAdapter
adapter(const QString& name, quint16 vendorId, quint64 memory, const QString& driver, bool software = false)
{
    return DisplayAdapter{name, vendorId, memory, driver, software};
}

// Packs four 16-bit parts into one number, the first in the highest bits: 31.0.15.3179 becomes
// 0x001F0000000F0C6B. The parts are widened before the shift because a quint16 is promoted to int,
// too narrow to shift by 32 or 48.
qint64 version(quint16 a, quint16 b, quint16 c, quint16 d)
{
    return static_cast<qint64>((quint64(a) << 48) | (quint64(b) << 32) | (quint64(c) << 16) | d);
}

// One entry of GetAdaptersAddresses with its interface row, as Windows reports a kind of adapter.
struct AdapterRow
{
    QString name;
    // The defaults describe a hardware Ethernet adapter that is up, so a row names just what
    // differs. Rows fill the fields by position, so a changed order here would change their
    // meaning.
    IFTYPE type = IF_TYPE_ETHERNET_CSMACD;
    QByteArray address;
    IF_OPER_STATUS status = IfOperStatusUp;
    bool haveRow = true;
    bool hardware = true;
    bool filter = false;
};

// Builds the two system structures for one entry and passes them to networkAdapterFrom. A null
// name becomes a null FriendlyName, and haveRow set to false becomes a null row pointer.
NetworkAdapter fromRow(const AdapterRow& entry)
{
    IP_ADAPTER_ADDRESSES adapter{};
    // FriendlyName points into this string, so it has to live until networkAdapterFrom has
    // returned.
    const std::wstring name = entry.name.toStdWString();
    adapter.FriendlyName = entry.name.isNull() ? nullptr : const_cast<wchar_t*>(name.c_str());
    adapter.IfType = entry.type;
    adapter.OperStatus = entry.status;
    // The full length is stored although the copy below stops at the end of the array. A 12-byte
    // address thus claims more bytes than PhysicalAddress has, which the reader must cope with.
    adapter.PhysicalAddressLength = static_cast<ULONG>(entry.address.size());
    std::memcpy(adapter.PhysicalAddress, entry.address.constData(),
                std::min<size_t>(static_cast<size_t>(entry.address.size()), sizeof(adapter.PhysicalAddress)));
    MIB_IF_ROW2 row{};
    row.InterfaceAndOperStatusFlags.HardwareInterface = entry.hardware;
    row.InterfaceAndOperStatusFlags.FilterInterface = entry.filter;
    return networkAdapterFrom(adapter, entry.haveRow ? &row : nullptr);
}

} // namespace

// QTest columns and QFETCH carry values through Qt's metatype system; declaring an element type
// covers a QList of it too. The macro specialises a Qt template, so it stands outside the unnamed
// namespace.
Q_DECLARE_METATYPE(RegistryValue)
Q_DECLARE_METATYPE(DisplayDriverKey)
Q_DECLARE_METATYPE(AdapterRow)

// The Windows readers on recorded inputs: real registry keys written for the test, DXGI descriptions
// and adapter rows as the system fills them.
class TestWindowsSources : public QObject
{
    Q_OBJECT
private slots:
    // The random part keeps two runs by the same user, even at the same time, from writing to or
    // deleting each other's keys.
    void initTestCase()
    {
        _keyPath = QStringLiteral("Software\\Quorix tests\\") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    // Removes the run's key with all the row keys below it, so single rows need no clean-up of
    // their own.
    void cleanupTestCase() { RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(_keyPath.utf16())); }

    // The ids in the expected keys are zero and are not compared; the test checks description,
    // version and memory.
    void driverKey_data()
    {
        QTest::addColumn<QList<RegistryValue>>("values");
        QTest::addColumn<DisplayDriverKey>("expected");

        // MemorySize can't express 16 GiB and is at its ceiling here, so the expected figure shows
        // that qwMemorySize wins when both are present.
        QTest::newRow("a card above 4 GiB: the 64-bit figure")
            << QList{driverDesc("AMD Radeon RX 6800 XT"), driverVersion("31.0.24027.1012"), qwMemorySize(16 * gib),
                     memorySize(0xffffffff)}
            << key("AMD Radeon RX 6800 XT", 0, 0, "31.0.24027.1012", 16 * gib);
        QTest::newRow("an older driver: MemorySize alone, as a DWORD")
            << QList{driverDesc("NVIDIA GeForce GTX 960"), driverVersion("27.21.14.5671"),
                     memorySize(2 * gib, REG_DWORD)}
            << key("NVIDIA GeForce GTX 960", 0, 0, "27.21.14.5671", 2 * gib);
        QTest::newRow("qwMemorySize as eight binary bytes")
            << QList{driverDesc("Intel(R) Arc(TM) A770 Graphics"), qwMemorySize(16 * gib, REG_BINARY)}
            << key("Intel(R) Arc(TM) A770 Graphics", 0, 0, "", 16 * gib);
        // The text ends at the first NUL or, lacking one, at the end of the data. "junk" is
        // dropped, and the blanks around the description are trimmed.
        QTest::newRow("texts without their NUL, or with more after it")
            << QList{RegistryValue{"DriverDesc", REG_SZ, text(" Radeon RX 580 Series ", false)},
                     RegistryValue{"DriverVersion", REG_SZ, text("31.0.21912.14") + text("junk")}}
            << key("Radeon RX 580 Series", 0, 0, "31.0.21912.14", 0);
        // Even a readable number is refused under the wrong type: "17179869184" as REG_SZ gives 0
        // bytes of memory, as does a MemorySize of three bytes.
        QTest::newRow("values of the wrong type or size are left out")
            << QList{RegistryValue{"DriverDesc", REG_DWORD, littleEndian(7, 4)},
                     RegistryValue{"DriverVersion", REG_MULTI_SZ, text("1.2.3") + text("")},
                     RegistryValue{"HardwareInformation.qwMemorySize", REG_SZ, text("17179869184")},
                     RegistryValue{"HardwareInformation.MemorySize", REG_BINARY, littleEndian(1, 3)}}
            << key("", 0, 0, "", 0);
        // Nine bytes in all. Reading just the low eight would give a plausible 1 GiB, so the
        // expected 0 proves that the value is refused and not cut.
        QTest::newRow("a figure wider than 64 bits is none")
            << QList{RegistryValue{"HardwareInformation.qwMemorySize", REG_BINARY, littleEndian(gib, 8) + "\x01"}}
            << key("", 0, 0, "", 0);
        QTest::newRow("an empty key") << QList<RegistryValue>{} << key("", 0, 0, "", 0);
    }
    void driverKey()
    {
        QFETCH(QList<RegistryValue>, values);
        QFETCH(DisplayDriverKey, expected);

        // A new key for each data row (row1, row2 and so on), so values written by an earlier row
        // can't fill a gap in a later one.
        const QString path = _keyPath + QStringLiteral("\\row") + QString::number(++_rows);
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(path.utf16()), 0, nullptr, 0,
                                 KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
                 ERROR_SUCCESS);
        for (const RegistryValue& value : values) {
            QCOMPARE(RegSetValueExW(key, reinterpret_cast<const wchar_t*>(value.name.utf16()), 0, value.type,
                                    reinterpret_cast<const BYTE*>(value.data.constData()),
                                    static_cast<DWORD>(value.data.size())),
                     ERROR_SUCCESS);
        }
        // Read while the handle is still open; the result is compared after the key is closed.
        const DisplayDriverKey read = readDisplayDriverKey(key);
        RegCloseKey(key);
        QCOMPARE(read.description, expected.description);
        QCOMPARE(read.driverVersion, expected.driverVersion);
        QCOMPARE(read.memoryBytes, expected.memoryBytes);
    }

    void hardwareIds_data()
    {
        QTest::addColumn<QString>("hardwareId");
        QTest::addColumn<int>("vendor"); // -1: none
        QTest::addColumn<int>("device");
        QTest::newRow("full") << "PCI\\VEN_10DE&DEV_2504&SUBSYS_397D1462&REV_A1" << 0x10de << 0x2504;
        QTest::newRow("lower case") << "pci\\ven_1002&dev_73bf" << 0x1002 << 0x73bf;
        QTest::newRow("basic display") << "ROOT\\BasicDisplay" << -1 << -1;
        QTest::newRow("remote display") << "SWD\\RemoteDisplayEnum" << -1 << -1;
        QTest::newRow("not hexadecimal") << "PCI\\VEN_10DG&DEV_2504" << -1 << -1;
        // Five digits must not be cut to 2504, which would name a different device.
        QTest::newRow("device id too long") << "PCI\\VEN_10DE&DEV_25041" << -1 << -1;
        QTest::newRow("vendor id too short") << "PCI\\VEN_10D&DEV_2504" << -1 << -1;
        QTest::newRow("mixed case, more after an ampersand") << "Pci\\Ven_10dE&dEV_25a4&CC_0300" << 0x10de << 0x25a4;
        // After the four device digits, the id must end or go on with an ampersand, as in the row
        // above.
        QTest::newRow("another character after the device id") << "PCI\\VEN_10DE&DEV_2504_1" << -1 << -1;
    }
    void hardwareIds()
    {
        QFETCH(QString, hardwareId);
        QFETCH(int, vendor);
        QFETCH(int, device);
        const auto ids = pciIdsFromHardwareId(hardwareId);
        // Rows with -1 end at this check, and the ids are read only when there are some.
        QCOMPARE(ids.has_value(), vendor >= 0);
        if (ids)
            QCOMPARE((QList<int>{ids->first, ids->second}), (QList<int>{vendor, device}));
    }

    void dxgiDescriptions_data()
    {
        QTest::addColumn<QList<DxgiAdapter>>("adapters");
        QTest::addColumn<QList<DisplayDriverKey>>("keys");
        QTest::addColumn<QList<DisplayAdapter>>("expected");

        const QString rtx = "NVIDIA GeForce RTX 3060";
        // DXGI reports 12108 MiB here and the matching key 12288 MiB, so the expected memory tells
        // which source was used.
        const DxgiAdapter rtxDxgi = dxgi(rtx, 0x10de, 0x2504, 12108ull * 1024 * 1024, 0, version(31, 0, 15, 3179));
        const DxgiAdapter basicRender =
            dxgi("Microsoft Basic Render Driver", 0x1414, 0x8c, 0, DXGI_ADAPTER_FLAG_SOFTWARE);
        const DisplayDriverKey rtxKey = key(rtx, 0x10de, 0x2504, "31.0.15.3179", 12 * gib);

        QTest::newRow("the driver key's version and the larger figure")
            << QList{rtxDxgi} << QList{rtxKey} << QList{adapter(rtx, 0x10de, 12 * gib, "31.0.15.3179")};
        // The Hyper-V adapter has no software flag, yet is expected as software for its vendor id
        // 0x1414. The output keeps the order of the input, software adapters included.
        QTest::newRow("software flag and Microsoft's own adapters")
            << QList{basicRender, dxgi("Microsoft Hyper-V Video", 0x1414, 0x5353, 64 * 1024 * 1024), rtxDxgi}
            << QList{rtxKey}
            << QList{adapter("Microsoft Basic Render Driver", 0x1414, 0, "", true),
                     adapter("Microsoft Hyper-V Video", 0x1414, 64 * 1024 * 1024, "", true),
                     adapter(rtx, 0x10de, 12 * gib, "31.0.15.3179")};
        // Both keys match the ids. Taking the first would give 30.0.14.7111 and a version that
        // belongs to the laptop card.
        QTest::newRow("two keys for the ids: the one with the same description")
            << QList{rtxDxgi}
            << QList{key("NVIDIA GeForce RTX 3060 Laptop GPU", 0x10de, 0x2504, "30.0.14.7111", 6 * gib), rtxKey}
            << QList{adapter(rtx, 0x10de, 12 * gib, "31.0.15.3179")};
        // Matching ids are enough when no description agrees. The key's memory of 0 doesn't
        // replace DXGI's 12108 MiB.
        QTest::newRow("the same ids under another description")
            << QList{rtxDxgi} << QList{key("NVIDIA GeForce RTX 3060 LHR", 0x10de, 0x2504, "31.0.15.3180", 0)}
            << QList{adapter(rtx, 0x10de, 12108ull * 1024 * 1024, "31.0.15.3180")};
        // With zero ids the description decides, and letter case is ignored.
        QTest::newRow("a key without ids, by description")
            << QList{rtxDxgi} << QList{key("nvidia geforce rtx 3060", 0, 0, "31.0.15.3181", 0)}
            << QList{adapter(rtx, 0x10de, 12108ull * 1024 * 1024, "31.0.15.3181")};
        // The description is equal, but the key has ids of its own and the device differs. Neither
        // its version nor its 24 GiB may be used, so the version comes from the packed DXGI
        // number.
        QTest::newRow("another device's key is not taken: DXGI's own version")
            << QList{rtxDxgi} << QList{key(rtx, 0x10de, 0x2487, "27.0.0.1", 24 * gib)}
            << QList{adapter(rtx, 0x10de, 12108ull * 1024 * 1024, "31.0.15.3179")};
        QTest::newRow("no key, no version")
            << QList{dxgi("  AMD Radeon(TM) Graphics  ", 0x1002, 0x1638, 512 * 1024 * 1024)}
            << QList<DisplayDriverKey>{} << QList{adapter("AMD Radeon(TM) Graphics", 0x1002, 512 * 1024 * 1024, "")};
        const QString longName = QString(128, QLatin1Char('x'));
        // A full array has no terminator, so the reader must stop at 128 characters by count.
        QTest::newRow("a description filling all 128 characters")
            << QList{dxgi(longName + "beyond", 0x8086, 0x56a0, 0)} << QList<DisplayDriverKey>{}
            << QList{adapter(longName, 0x8086, 0, "")};
        QTest::newRow("nothing") << QList<DxgiAdapter>{} << QList{rtxKey} << QList<DisplayAdapter>{};
    }
    void dxgiDescriptions()
    {
        QFETCH(QList<DxgiAdapter>, adapters);
        QFETCH(QList<DisplayDriverKey>, keys);
        QFETCH(QList<DisplayAdapter>, expected);
        // Whole lists are compared, so order and number of adapters count as well as their fields.
        QCOMPARE(describeDxgiAdapters(adapters, keys), expected);
    }

    void networkRows_data()
    {
        QTest::addColumn<QList<AdapterRow>>("rows");
        QTest::addColumn<QString>("mac");

        const QByteArray card = QByteArray::fromHex("a4bb6d1e2f30");
        const QByteArray wifi = QByteArray::fromHex("3c6aa7c0ffee");
        const AdapterRow ethernet{"Ethernet", IF_TYPE_ETHERNET_CSMACD, card};
        const AdapterRow wireless{"Wi-Fi", IF_TYPE_IEEE80211, wifi};
        QTest::newRow("a card that is up") << QList{ethernet} << "A4-BB-6D-1E-2F-30";
        // The first two are not hardware and the third is down, so the Wi-Fi is the first that
        // counts. The working Ethernet card after it shows that list order decides, not the kind
        // of card.
        QTest::newRow("virtual switch, VPN and a disconnected card before the Wi-Fi")
            << QList{AdapterRow{"vEthernet (Default Switch)", IF_TYPE_ETHERNET_CSMACD,
                                QByteArray::fromHex("00155d010203"), IfOperStatusUp, true, false},
                     AdapterRow{"OpenVPN TAP-Windows6", IF_TYPE_ETHERNET_CSMACD, QByteArray::fromHex("00ff11223344"),
                                IfOperStatusUp, true, false},
                     AdapterRow{"Ethernet 2", IF_TYPE_ETHERNET_CSMACD, card, IfOperStatusDown}, wireless, ethernet}
            << "3C-6A-A7-C0-FF-EE";
        // The filter is up and marked as hardware, so just its filter flag can rule it out.
        QTest::newRow("a filter layered on a card is not the card")
            << QList{AdapterRow{"Ethernet-WFP Native MAC Layer LightWeight Filter-0000", IF_TYPE_ETHERNET_CSMACD,
                                QByteArray::fromHex("0a0b0c0d0e0f"), IfOperStatusUp, true, true, true},
                     ethernet}
            << "A4-BB-6D-1E-2F-30";
        // Name, type, address and status equal those of the first row; the absent interface row
        // alone turns the answer into "Unknown".
        QTest::newRow("without an interface row, nothing counts as a card")
            << QList{AdapterRow{"Ethernet", IF_TYPE_ETHERNET_CSMACD, card, IfOperStatusUp, false}} << "Unknown";
        // The dial-up link is up, marked as hardware and has a six-byte address, so its type is
        // what excludes it.
        QTest::newRow("loopback and a dial-up link")
            << QList{AdapterRow{"Loopback Pseudo-Interface 1", IF_TYPE_SOFTWARE_LOOPBACK, {}},
                     AdapterRow{"Dial-up", IF_TYPE_PPP, QByteArray::fromHex("020304050607")}}
            << "Unknown";
        QTest::newRow("no name, an over-long address")
            << QList{AdapterRow{{}, IF_TYPE_ETHERNET_CSMACD, card + card}} << "Unknown";
    }
    void networkRows()
    {
        QFETCH(QList<AdapterRow>, rows);
        QFETCH(QString, mac);
        QList<NetworkAdapter> adapters;
        for (const AdapterRow& row : rows) {
            adapters.append(fromRow(row));
            // Qt treats a null and an empty QString as equal, so the nameless row passes with
            // either.
            QCOMPARE(adapters.constLast().name, row.name);
            // Guards the over-long row: the reader must not hand on more bytes than the system's
            // array can hold.
            QVERIFY(adapters.constLast().address.size() <= MAX_ADAPTER_ADDRESS_LENGTH);
        }
        QCOMPARE(readNetworkAdapters(adapters), mac);
    }

private:
    QString _keyPath;
    // Counts the data rows of the driver key test to number their keys; it is raised before use,
    // so the first is 1.
    int _rows = 0;
};

QTEST_GUILESS_MAIN(TestWindowsSources)
#include "TestWindowsSources.moc"
