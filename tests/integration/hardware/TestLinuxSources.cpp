/*
 * Tests the readers of Linux's PCI ID list, DRM cards and network interfaces against a small copy
 * of the system's folders. FakeRoot builds files and relative links in the places where the kernel
 * has them, and the readers get its path in place of "/". The tables describe cards and ID lists,
 * the test functions lay them out in a fresh root, and the adapters read back are compared in
 * full, order included. One test reads the machine's own ID list and is skipped where there is
 * none.
 */
#include "FakeToolbox.h"
#include "platform/unix/PciIds.h"
#include "platform/unix/Sysfs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix::platform;
using quorix::test::fixtureBytes;

namespace {

constexpr quint64 gib = 1024ull * 1024 * 1024;

// One DRM card of a fake sysfs tree. Empty texts are files left out.
struct Card
{
    QString name;      // "card0"
    QString subsystem; // "pci", "platform"
    QString vendor;    // "0x1002"
    QString device;    // "0x73bf"
    QString driver;    // the bound driver, "amdgpu"
    QString vram;      // mem_info_vram_total
};

// One interface of sys/class/net. Empty texts are files left out.
struct Interface
{
    // The defaults describe an ordinary wired card that is up, so a test spells out the fields in
    // which an interface differs.
    QString name;
    int index = 0;
    QString address;
    int type = 1;
    QString operstate = QStringLiteral("up");
    QString carrier = QStringLiteral("1");
    // The lowest bit is Linux's IFF_UP: 0x1003 is an interface that is switched on, 0x1002 the
    // same one switched off.
    QString flags = QStringLiteral("0x1003");
    bool device = true;
    bool wireless = false;
};

// A temporary folder laid out like the parts of /, /sys and /proc the readers look at, with real links
// where the kernel has links.
class FakeRoot final
{
public:
    FakeRoot()
    {
        if (!_dir.isValid())
            qFatal("cannot make a temporary folder");
    }
    QString path() const { return _dir.path(); }

    void write(const QString& relative, const QByteArray& content)
    {
        const QString path = _dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    // The target is stored as given and resolved from the folder that holds the link, not from the
    // test's current folder. The tree therefore works wherever the temporary folder lies.
    void link(const QString& relative, const QString& target)
    {
        const QString path = _dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        if (!QFile::link(target, path))
            qFatal("cannot link %s", qPrintable(path));
    }
    // The newline is there because sysfs ends its values with one, so the readers have to strip
    // it. Empty text creates no file, which is how a test expresses a missing attribute.
    void writeIfGiven(const QString& relative, const QString& content)
    {
        if (!content.isEmpty())
            write(relative, content.toUtf8() + '\n');
    }

    // Slot 3 gives the address 0000:03:00.0. Cards in one root need different slots and different
    // names, or a link already exists and the test stops.
    void addCard(const Card& card, int slot)
    {
        // sys/devices/<bus>/<address> holds the device; sys/class/drm/cardN links to it as the kernel does.
        const QString address = QStringLiteral("0000:%1:00.0").arg(slot, 2, 10, QLatin1Char('0'));
        const QString device = QStringLiteral("sys/devices/pci0000:00/") + address;
        QDir().mkpath(_dir.filePath(device + QStringLiteral("/drm/") + card.name));
        writeIfGiven(device + QStringLiteral("/vendor"), card.vendor);
        writeIfGiven(device + QStringLiteral("/device"), card.device);
        writeIfGiven(device + QStringLiteral("/mem_info_vram_total"), card.vram);
        // Made first so that the link on the next line leads somewhere. From the device's folder,
        // three steps up is sys, hence ../../../bus/pci.
        QDir().mkpath(_dir.filePath(QStringLiteral("sys/bus/") + card.subsystem));
        link(device + QStringLiteral("/subsystem"), QStringLiteral("../../../bus/") + card.subsystem);
        // A card with no driver gets no link at all, as for a device the kernel has not bound.
        if (!card.driver.isEmpty()) {
            QDir().mkpath(_dir.filePath(QStringLiteral("sys/bus/pci/drivers/") + card.driver));
            link(device + QStringLiteral("/driver"), QStringLiteral("../../../bus/pci/drivers/") + card.driver);
        }
        // Two steps up from drm/card1 is the device's own folder, so vendor, device and driver can
        // be reached through sys/class/drm/card1/device.
        link(device + QStringLiteral("/drm/") + card.name + QStringLiteral("/device"), QStringLiteral("../../"));
        link(QStringLiteral("sys/class/drm/") + card.name,
             QStringLiteral("../../devices/pci0000:00/") + address + QStringLiteral("/drm/") + card.name);
    }

    // The interface's files lie under sys/devices/virtual/net, and sys/class/net gets a link to
    // that folder. Whether it counts as hardware is expressed by the device link alone, not by
    // this location.
    void addInterface(const Interface& nic)
    {
        const QString folder = QStringLiteral("sys/devices/virtual/net/") + nic.name;
        QDir().mkpath(_dir.filePath(folder));
        writeIfGiven(folder + QStringLiteral("/address"), nic.address);
        // Index and type are numbers and never give empty text, so these two files exist for every
        // interface, even with the value 0.
        writeIfGiven(folder + QStringLiteral("/ifindex"), QString::number(nic.index));
        writeIfGiven(folder + QStringLiteral("/type"), QString::number(nic.type));
        writeIfGiven(folder + QStringLiteral("/operstate"), nic.operstate);
        writeIfGiven(folder + QStringLiteral("/carrier"), nic.carrier);
        writeIfGiven(folder + QStringLiteral("/flags"), nic.flags);
        if (nic.device) {
            QDir().mkpath(_dir.filePath(QStringLiteral("sys/devices/pci0000:00/0000:00:1f.6")));
            // Three steps up from the interface's folder is sys/devices. All interfaces with
            // hardware share this one PCI device.
            link(folder + QStringLiteral("/device"), QStringLiteral("../../../pci0000:00/0000:00:1f.6"));
        }
        if (nic.wireless)
            QDir().mkpath(_dir.filePath(folder + QStringLiteral("/wireless")));
        link(QStringLiteral("sys/class/net/") + nic.name, QStringLiteral("../../devices/virtual/net/") + nic.name);
    }

private:
    QTemporaryDir _dir;
};

// The final false says that this is no software adapter, which holds for all the adapters the DRM
// reader is expected to return.
DisplayAdapter gpu(const QString& name, quint16 vendorId, quint64 memory, const QString& driver)
{
    return DisplayAdapter{name, vendorId, memory, driver, false};
}

// The fixture list names this device "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]". The adapter's
// name is the short maker name plus the text in brackets, which gives navi21Name.
const Card navi21{"card1", "pci", "0x1002", "0x73bf", "amdgpu", "17163091968"};
const Card rtx3060{"card0", "pci", "0x10de", "0x2504", "nvidia", ""};
const Card alderLake{"card0", "pci", "0x8086", "0x4680", "i915", ""};
// Sits on the platform bus and has no vendor or device id, so there is nothing to look up in the
// PCI list.
const Card simpledrm{"card0", "platform", "", "", "simple-framebuffer", ""};
const QString kernel = QStringLiteral("6.1.0-18-amd64");
const QString navi21Name = QStringLiteral("AMD Radeon RX 6800/6800 XT / 6900 XT");

} // namespace

Q_DECLARE_METATYPE(Card)

class TestLinuxSources : public QObject
{
    Q_OBJECT
private slots:
    void pciNames_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("device");
        QTest::addColumn<PciNames>("names");
        const QByteArray list = fixtureBytes("pci.ids");
        const QString amd = "Advanced Micro Devices, Inc. [AMD/ATI]";
        QTest::newRow("vendor and device")
            << list << 0x1002 << 0x73bf << PciNames{amd, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"};
        QTest::newRow("device after another in the block")
            << list << 0x10de << 0x2504 << PciNames{"NVIDIA Corporation", "GA106 [GeForce RTX 3060 Lite Hash Rate]"};
        // 2504 is listed under 10de. The search must stop at the end of vendor 1234's block, so
        // the vendor is found and the device name stays empty.
        QTest::newRow("another vendor's device id is not this vendor's")
            << list << 0x1234 << 0x2504 << PciNames{"Technical Corp.", ""};
        // In the list's format a subsystem line is indented by two tabs and starts with a vendor
        // id. Here 10de is asked for as a device of 1002 and must not match such a line.
        QTest::newRow("a subsystem line is no device") << list << 0x1002 << 0x10de << PciNames{amd, ""};
        // The classes have indented lines of their own with short numbers, which must not be taken
        // for devices of the last vendor.
        QTest::newRow("the classes at the end are no devices")
            << list << 0x8086 << 0x0000 << PciNames{"Intel Corporation", ""};
        QTest::newRow("unknown vendor") << list << 0xabcd << 0x0001 << PciNames{};
        QTest::newRow("CR LF line ends") << QByteArray(list).replace("\n", "\r\n") << 0x1af4 << 0x1050
                                         << PciNames{"Red Hat, Inc.", "Virtio 1.0 GPU"};
        // "10d" and "25" are too short for a four-digit id and "zzzz" is not hexadecimal. Each is
        // skipped without ending the search or the block, so 10de and its device 2504 are still
        // found.
        QTest::newRow("a line too short or not hexadecimal is skipped")
            << QByteArray("10d\nzzzz  Not hex\n10de  NVIDIA Corporation\n\t25\n\t2504  GA106\n") << 0x10de << 0x2504
            << PciNames{"NVIDIA Corporation", "GA106"};
        QTest::newRow("empty list") << QByteArray() << 0x10de << 0x2504 << PciNames{};
    }
    void pciNames()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, vendor);
        QFETCH(int, device);
        QFETCH(PciNames, names);
        // The buffer reads from the fetched array itself, which therefore has to outlive it.
        QBuffer buffer(&list);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(lookupPciNames(buffer, static_cast<quint16>(vendor), static_cast<quint16>(device)), names);
    }

    void systemPciIdList()
    {
        // The list install-deps brings: its full size and its classes section read the same way.
        const QString path = pciIdListPaths("/").constFirst();
        QFile list(path);
        // Looks only at the first of the candidate paths, so a machine that keeps its list
        // elsewhere skips the test as well.
        if (!list.open(QIODevice::ReadOnly))
            QSKIP("no PCI ID list on this machine");
        const PciNames names = lookupPciNames(list, 0x10de, 0x2504);
        QCOMPARE(names.vendor, "NVIDIA Corporation");
        // Checks for a part of the name, because the full text may differ between releases of the
        // list, unlike in the fixture.
        QVERIFY2(names.device.contains("GeForce RTX 3060"), qPrintable(names.device));
    }

    void drmAdapters_data()
    {
        QTest::addColumn<QList<Card>>("cards");
        QTest::addColumn<bool>("withList");
        QTest::addColumn<QList<DisplayAdapter>>("adapters");

        const DisplayAdapter navi = gpu(navi21Name, 0x1002, 17163091968, kernel);
        QTest::newRow("amdgpu: memory, the kernel's release") << QList{navi21} << true << QList{navi};
        // The version comes from sys/module/nvidia/version, which drmAdapters() writes. Memory is
        // 0 because the card has no mem_info_vram_total file.
        QTest::newRow("nvidia: its own version, no memory")
            << QList{rtx3060} << true << QList{gpu("NVIDIA GeForce RTX 3060 Lite Hash Rate", 0x10de, 0, "550.54.14")};
        // Without brackets in the device's entry, the whole device name follows the maker's short
        // name.
        QTest::newRow("a device without a marketing name")
            << QList{alderLake} << true << QList{gpu("Intel AlderLake-S GT1", 0x8086, 0, kernel)};
        // Only one plain bracket pair at the end, with text in it, counts as the marketing name,
        // and spaces inside it are trimmed. In the other three cards the device name is kept
        // whole, brackets included.
        QTest::newRow("brackets not at the end, empty, with spaces inside or nested")
            << QList{Card{"card0", "pci", "0x10de", "0x1c82", "", ""}, Card{"card1", "pci", "0x10de", "0x1c83", "", ""},
                     Card{"card2", "pci", "0x10de", "0x1c84", "", ""}, Card{"card3", "pci", "0x10de", "0x1c85", "", ""}}
            << true
            << QList{gpu("NVIDIA GP107 [GeForce GTX 1050 Ti] rev 2", 0x10de, 0, ""),
                     gpu("NVIDIA GP107 []", 0x10de, 0, ""), gpu("NVIDIA GeForce GT 1030", 0x10de, 0, ""),
                     gpu("NVIDIA GP107 [GeForce [OEM]]", 0x10de, 0, "")};
        QTest::newRow("firmware framebuffer passed over") << QList{simpledrm, navi21} << true << QList{navi};
        // By text "card10" would sort before "card2", and it also has the lower slot here, so the
        // expected order comes from the number alone. The Virtio card shows the list's own vendor
        // name where there is no short one.
        QTest::newRow("cards in number order") << QList{Card{"card10", "pci", "0x8086", "0x4c8a", "i915", ""},
                                                        Card{"card2", "pci", "0x1af4", "0x1050", "", ""}}
                                               << true
                                               << QList{gpu("Red Hat, Inc. Virtio 1.0 GPU", 0x1af4, 0, ""),
                                                        gpu("Intel UHD Graphics 750", 0x8086, 0, kernel)};
        // A known maker still gets its name and the unknown device its id, as in "NVIDIA Device
        // 2b85"; with neither known, both ids are shown. The memory text that is not a number
        // counts as 0.
        QTest::newRow("ids the list does not know")
            << QList{Card{"card0", "pci", "0x10de", "0x2b85", "nouveau", "not a number"},
                     Card{"card1", "pci", "0xabcd", "0x0001", "", ""}}
            << true << QList{gpu("NVIDIA Device 2b85", 0x10de, 0, kernel), gpu("Device abcd:0001", 0xabcd, 0, "")};
        // The short maker name does not depend on the list, so only the device part falls back to
        // its id. Memory and driver are unaffected.
        QTest::newRow("no PCI ID list: the makers by id")
            << QList{navi21} << false << QList{gpu("AMD Device 73bf", 0x1002, 17163091968, kernel)};
        // The first card's vendor lacks the 0x prefix, and the second has no device file. Either
        // one is enough to drop the card.
        QTest::newRow("unreadable ids passed over")
            << QList{Card{"card0", "pci", "10de", "0x2504", "nvidia", ""}, Card{"card1", "pci", "0x10de", "", "", ""}}
            << true << QList<DisplayAdapter>{};
        // "card+1" is the subtle one: a plain text-to-number conversion accepts the plus sign and
        // would make it card 1.
        QTest::newRow("names that only look like cards")
            << QList{Card{"card", "pci", "0x10de", "0x2504", "", ""}, Card{"card+1", "pci", "0x10de", "0x2504", "", ""},
                     Card{"Card2", "pci", "0x10de", "0x2504", "", ""},
                     Card{"card3a", "pci", "0x10de", "0x2504", "", ""}}
            << true << QList<DisplayAdapter>{};
        QTest::newRow("no DRM at all") << QList<Card>{} << true << QList<DisplayAdapter>{};
    }
    void drmAdapters()
    {
        QFETCH(QList<Card>, cards);
        QFETCH(bool, withList);
        QFETCH(QList<DisplayAdapter>, adapters);

        FakeRoot root;
        // Slots start at 1 in the order of the row, independent of the cards' own numbers.
        for (qsizetype i = 0; i < cards.size(); ++i)
            root.addCard(cards.at(i), static_cast<int>(i) + 1);
        // Connectors and render nodes sit beside the cards and are no cards.
        QDir().mkpath(root.path() + "/sys/class/drm/card0-HDMI-A-1");
        QDir().mkpath(root.path() + "/sys/class/drm/renderD128");
        // The nvidia module has a version of its own. For a module without this file, such as
        // amdgpu below, the reader is expected to give the kernel's release.
        root.write("sys/module/nvidia/version", "550.54.14\n");
        QDir().mkpath(root.path() + "/sys/module/amdgpu"); // built with the kernel: no version file
        root.write("proc/sys/kernel/osrelease", kernel.toUtf8() + '\n');
        if (withList)
            root.write("usr/share/misc/pci.ids", fixtureBytes("pci.ids"));

        QCOMPARE(readDrmAdapters(root.path()), adapters);
        // A root ending in a slash must give the same result, so joining the paths may not depend
        // on the caller's spelling.
        QCOMPARE(readDrmAdapters(root.path() + '/'), adapters);
    }

    void pciIdListElsewhere()
    {
        // Distributions that keep the list with hwdata.
        FakeRoot root;
        root.addCard(navi21, 3);
        root.write("usr/share/hwdata/pci.ids", fixtureBytes("pci.ids"));
        // value(0) returns an empty adapter if the list is empty, so a failure shows up as a
        // differing name and not as a crash.
        QCOMPARE(readDrmAdapters(root.path()).value(0).name, navi21Name);
    }

    void networkInterfaces()
    {
        FakeRoot root;
        // Added in name order; the reader gives interface-index order.
        root.addInterface({"docker0", 5, "02:42:ac:11:00:01", 1, "up", "1", "0x1003", false, false});
        // The indexes are added as 5, 2, 1, 6, 3, 4, 7 and must come back as 1 to 7.
        root.addInterface({"enp3s0", 2, "a4:bb:6d:1e:2f:30", 1, "down", "0", "0x1002", true, false});
        // Type 772 is neither Ethernet nor Wi-Fi. An address of all zeros is still a valid one, so
        // six zero bytes are expected, unlike for tun0, whose missing address file gives an empty
        // array.
        root.addInterface({"lo", 1, "00:00:00:00:00:00", 772, "unknown", "1", "0x9", false, false});
        root.addInterface({"tun0", 6, "", 65534, "unknown", "1", "0x1091", false, false});
        // Its type is 1 as for a wired card; the wireless folder is what makes it Wi-Fi. The
        // capital letters of the address must be read like small ones.
        root.addInterface({"wlp2s0", 3, "3C:6A:A7:C0:FF:EE", 1, "up", "1", "0x1003", true, true});
        root.addInterface({"eno1", 4, "a4:bb:6d:1e:2f:31", 1, "unknown", "1", "0x1003", true, false});
        root.addInterface({"eno2", 7, "zz:bb:6d:1e:2f:32", 1, "unknown", "1", "0x1002", true, false});

        using M = NetworkAdapter::Medium;
        const QList<NetworkAdapter> expected{
            {"lo", QByteArray(6, '\0'), M::Other, false, true},
            {"enp3s0", QByteArray::fromHex("a4bb6d1e2f30"), M::Ethernet, true, false},
            {"wlp2s0", QByteArray::fromHex("3c6aa7c0ffee"), M::WiFi, true, true},
            // No operational state from the driver: up by its flags and carrier.
            {"eno1", QByteArray::fromHex("a4bb6d1e2f31"), M::Ethernet, true, true},
            {"docker0", QByteArray::fromHex("0242ac110001"), M::Ethernet, false, true},
            {"tun0", QByteArray(), M::Other, false, true},
            // An unreadable address and an interface that is down by its flags.
            {"eno2", QByteArray(), M::Ethernet, true, false},
        };
        QCOMPARE(readNetworkInterfaces(root.path()), expected);
    }

    void nothingToRead()
    {
        // Not even a sys folder exists here, and both readers must answer with an empty list
        // instead of failing.
        QTemporaryDir empty;
        QCOMPARE(readDrmAdapters(empty.path()), QList<DisplayAdapter>{});
        QCOMPARE(readNetworkInterfaces(empty.path()), QList<NetworkAdapter>{});
    }
};

QTEST_GUILESS_MAIN(TestLinuxSources)
#include "TestLinuxSources.moc"
