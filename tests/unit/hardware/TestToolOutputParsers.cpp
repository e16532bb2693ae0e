/*
 * Feeds the text of nvidia-smi, wmic and getmac to their readers, partly from recorded files and
 * partly from strings written to hit one edge case each. The two adapter readers take the fields
 * known so far, the exit code and the output, and return the fields with whatever they could read
 * filled in; the getmac reader returns just the address text. The vendor and AdapterRAM tables
 * have no reader of their own: they wrap a value in a small wmic answer and look at one field of
 * the result. The recorded files must be present, or the run stops.
 */
#include "AdapterFieldsTesting.h"
#include "hardware/ToolOutputParsers.h"

#include <QFile>
#include <QTest>

using namespace quorix;
using quorix::test::fields;

namespace {

// A recorded tool output, decoded the way the runner decodes it.
QString fixture(const QString& name)
{
    // QUORIX_FIXTURES_DIR has to be a string literal set by the build, since it is joined to the
    // rest of the path at compile time.
    QFile file(QStringLiteral(QUORIX_FIXTURES_DIR "/hardware/") + name);
    // qFatal ends the whole program. The _data slots call this while building their rows, so going
    // on would test an empty text in place of the recording.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromLocal8Bit(file.readAll());
}

// Name and vendor start as Unknown, driver and memory as N/A. Rows that expect this object say
// that the reader must leave its input untouched.
const AdapterFields defaults;

// A wmic answer with the usual header and one adapter, its AdapterRAM cell given.
QString wmicWithRam(const QString& ram)
{
    // The blank first line and the doubled CR mimic wmic's own line ends, so these rows also pass
    // through the line splitting.
    return QStringLiteral("\r\r\nNode,AdapterRAM,DriverVersion,Name\r\r\nPC,%1,31.0.1,Radeon RX 580\r\r\n").arg(ram);
}

} // namespace

class TestToolOutputParsers : public QObject
{
    Q_OBJECT
private slots:
    void nvidiaSmi_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<AdapterFields>("expected");

        // nvidia-smi's memory number is kept as it stands and given the unit MB, with no
        // conversion: 12288 becomes "12288 MB", not "12.0 GB".
        const auto rtx3060 = fields("NVIDIA GeForce RTX 3060", "NVIDIA", "531.41", "12288 MB");
        QTest::newRow("one adapter") << 0 << fixture("nvidia-smi-one-adapter.csv") << rtx3060;
        QTest::newRow("two adapters: the first") << 0 << fixture("nvidia-smi-two-adapters.csv")
                                                 << fields("NVIDIA GeForce RTX 4090", "NVIDIA", "546.33", "24564 MB");
        // "Tesla T4" names no maker, yet the vendor is NVIDIA: a usable line from this tool
        // settles the vendor by itself.
        QTest::newRow("LF and blank lines around") << 0 << QStringLiteral("\n\n  Tesla T4, 535.104.05, 15360\n\n")
                                                   << fields("Tesla T4", "NVIDIA", "535.104.05", "15360 MB");
        // If a lone CR did not end the line, the third piece would run on into the second
        // adapter's name and the memory would be lost.
        QTest::newRow("CR alone ends the first line")
            << 0 << QStringLiteral("Tesla T4, 535.104.05, 15360\rTesla V100, 535.104.05, 32768")
            << fields("Tesla T4", "NVIDIA", "535.104.05", "15360 MB");
        QTest::newRow("further pieces ignored")
            << 0 << QStringLiteral("NVIDIA GeForce RTX 3060, 531.41, 12288, 42\r\n") << rtx3060;
        // One unreadable piece costs one field; name and driver from the same line are still
        // taken.
        QTest::newRow("no memory figure: memory stays")
            << 0 << fixture("nvidia-smi-memory-na.csv")
            << fields("NVIDIA Jetson Orin Nano", "NVIDIA", "540.3.0", "N/A");
        QTest::newRow("memory with a fraction") << 0 << QStringLiteral("Tesla T4, 535.104.05, 15360.5")
                                                << fields("Tesla T4", "NVIDIA", "535.104.05", "15360.5 MB");
        // A decimal point must have digits after it. A refused number leaves memory at N/A while
        // the rest of the line is used.
        QTest::newRow("memory not a plain number: a point without digits")
            << 0 << QStringLiteral("Tesla T4, 535.104.05, 15360.") << fields("Tesla T4", "NVIDIA", "535.104.05", "N/A");
        QTest::newRow("memory not a plain number: a unit") << 0 << QStringLiteral("Tesla T4, 535.104.05, 15360 MiB")
                                                           << fields("Tesla T4", "NVIDIA", "535.104.05", "N/A");
        // These are the Arabic-Indic digits for 15360. A check with QChar::isDigit would accept
        // them, so the reader has to test for ASCII digits.
        QTest::newRow("memory not a plain number: digits of another script")
            << 0 << QStringLiteral("Tesla T4, 535.104.05, \u0661\u0665\u0663\u0666\u0660")
            << fields("Tesla T4", "NVIDIA", "535.104.05", "N/A");
        // The first piece is a single space, which is empty once trimmed. An empty piece does not
        // overwrite the field, but the vendor is still set.
        QTest::newRow("empty name stays Unknown")
            << 0 << QStringLiteral(" , 531.41, 12288") << fields("Unknown", "NVIDIA", "531.41", "12288 MB");
        // With fewer than three pieces the line is refused as a whole, so not even the vendor
        // changes.
        QTest::newRow("two pieces only") << 0 << QStringLiteral("NVIDIA GeForce RTX 3060, 531.41\r\n") << defaults;
        // The first line that is not blank decides. The reader does not search on for a better
        // one.
        QTest::newRow("second line complete, first not")
            << 0 << QStringLiteral("NVIDIA GeForce RTX 3060\r\nNVIDIA GeForce RTX 3060, 531.41, 12288\r\n") << defaults;
        QTest::newRow("no driver: exit 9") << 9 << fixture("nvidia-smi-no-driver.txt") << defaults;
        // The exit code is judged before the text: well-formed output from a failed run is not
        // used.
        QTest::newRow("non-zero exit with good output") << 1 << fixture("nvidia-smi-one-adapter.csv") << defaults;
        QTest::newRow("empty output") << 0 << QString() << defaults;
    }
    void nvidiaSmi()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(AdapterFields, expected);
        // Starting from defaults makes an untouched field visible as Unknown or N/A in the result.
        QCOMPARE(readNvidiaSmi(defaults, exitCode, output), expected);
    }

    void wmic_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<AdapterFields>("expected");

        const auto radeon = fields("Radeon RX 580 Series", "AMD", "31.0.21912.14", "4.0 GB");
        QTest::newRow("CR CR LF, Node column") << 0 << fixture("wmic-radeon.csv") << radeon;
        QTest::newRow("two adapters: the first")
            << 0 << fixture("wmic-intel-and-nvidia.csv")
            << fields("Intel(R) UHD Graphics 770", "Intel", "31.0.101.4502", "1.0 GB");
        // 4293918720 / 2^30 is about 3.999, which rounds to 4.0 GB. The missing Node column shifts
        // the others by one, so cells cannot be found by fixed position.
        QTest::newRow("LF only, no Node column")
            << 0 << QStringLiteral("AdapterRAM,DriverVersion,Name\n4293918720,31.0.21912.14,Radeon RX 580 Series\n")
            << radeon;
        QTest::newRow("CR only")
            << 0 << QStringLiteral("AdapterRAM,DriverVersion,Name\r4293918720,31.0.21912.14,Radeon RX 580 Series\r")
            << radeon;
        // A line holding nothing but white space must be taken neither for the header nor for an
        // adapter. The tab before Node also checks that header cells are trimmed.
        QTest::newRow("blank and white-space lines before and between")
            << 0
            << QStringLiteral("\r\n  \r\n\tNode,AdapterRAM,DriverVersion,Name\r\n \r\n\r\r\n"
                              "PC,4293918720,31.0.21912.14,Radeon RX 580 Series\r\n")
            << radeon;
        // Cells are found through the header names, compared without regard to case or surrounding
        // spaces. Here the memory is in the fourth column, not the second.
        QTest::newRow("columns in another order, header case and spaces")
            << 0
            << QStringLiteral(
                   "NAME , Node,driverVersion,ADAPTERRAM\r\nRadeon RX 580 Series,PC, 31.0.21912.14 ,4293918720\r\n")
            << radeon;
        // The vendor is worked out from the name, so without a name column it stays Unknown as
        // well.
        QTest::newRow("no name column: driver and memory still read")
            << 0 << QStringLiteral("Node,AdapterRAM,DriverVersion\r\r\nPC,1073741824,31.0.1\r\r\n")
            << fields("Unknown", "Unknown", "31.0.1", "1.0 GB");
        // The line ends after cell two. DriverVersion and Name point at cells three and four,
        // which do not exist, and that must count as not found instead of reading past the end.
        QTest::newRow("values line shorter than the header")
            << 0 << QStringLiteral("Node,AdapterRAM,DriverVersion,Name\r\nPC,1073741824\r\n")
            << fields("Unknown", "Unknown", "N/A", "1.0 GB");
        QTest::newRow("empty cells keep the defaults")
            << 0 << QStringLiteral("Node,AdapterRAM,DriverVersion,Name\r\nPC,,,\r\n") << defaults;
        QTest::newRow("software adapters before the card are passed over")
            << 0 << fixture("wmic-basic-display-first.csv")
            << fields("AMD Radeon RX 7900 XTX", "AMD", "31.0.24027.1012", "4.0 GB");
        // When no row is left after the passing over, nothing is taken from the skipped ones, not
        // even their driver versions.
        QTest::newRow("only software and virtual adapters")
            << 0
            << QStringLiteral(
                   "Node,AdapterRAM,DriverVersion,Name\r\r\nPC,0,10.0.19041.1,Microsoft Remote Display Adapter\r\r\n"
                   "PC,,1.0.0.1,Parsec Virtual Display Adapter\r\r\n")
            << defaults;
        // The text here is a message, not a table, and it comes with exit code 0, so the reader
        // has to notice by itself that there is no usable header.
        QTest::newRow("a localised wmic that cannot find its CSV format")
            << 0 << fixture("wmic-invalid-xsl.txt") << defaults;
        QTest::newRow("header only") << 0 << QStringLiteral("\r\r\nNode,AdapterRAM,DriverVersion,Name\r\r\n")
                                     << defaults;
        QTest::newRow("empty output") << 0 << QString() << defaults;
        QTest::newRow("non-zero exit with good output") << 44135 << fixture("wmic-radeon.csv") << defaults;
    }
    void wmic()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(AdapterFields, expected);
        QCOMPARE(readWmic(defaults, exitCode, output), expected);
    }

    void wmicAdapterRam_data()
    {
        QTest::addColumn<QString>("ram");
        QTest::addColumn<QString>("memory");
        // readWmic prints the saturated value as it is, 4.0 GB. Correcting it is left to
        // withSystemMemory.
        QTest::newRow("2^32 - 1 bytes") << "4294967295"
                                        << "4.0 GB";
        QTest::newRow("half a GiB") << "536870912"
                                    << "0.5 GB";
        // Any positive count is a figure, even one that rounds to 0.0; zero itself means unknown
        // and gives N/A.
        QTest::newRow("one byte") << "1"
                                  << "0.0 GB";
        // 8 * 2^30 does not fit in 32 bits, so the cell must be parsed as a 64-bit number.
        QTest::newRow("beyond 32 bits") << "8589934592"
                                        << "8.0 GB";
        // 1503238553 / 1073741824 is just under 1.4, so cutting off the digits would print 1.3.
        QTest::newRow("rounds to one decimal") << "1503238553"
                                               << "1.4 GB";
        QTest::newRow("zero") << "0"
                              << "N/A";
        QTest::newRow("empty") << ""
                               << "N/A";
        // The whole cell must be a number; its leading digits are not used on their own.
        QTest::newRow("not a number") << "12GB"
                                      << "N/A";
        QTest::newRow("decimal point") << "1073741824.5"
                                       << "N/A";
        QTest::newRow("negative") << "-1073741824"
                                  << "N/A";
        QTest::newRow("hexadecimal") << "0x40000000"
                                     << "N/A";
        // An overflowing number is refused, not clamped to the largest value.
        QTest::newRow("too large for 64 bits") << "99999999999999999999999"
                                               << "N/A";
    }
    void wmicAdapterRam()
    {
        QFETCH(QString, ram);
        QFETCH(QString, memory);
        // The helper's fixed Radeon name keeps the row from being passed over as a software
        // adapter, so the memory depends on the cell alone.
        QCOMPARE(readWmic(defaults, 0, wmicWithRam(ram)).memory, memory);
    }

    void vendor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("vendor");
        QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1650"
                                << "NVIDIA";
        QTest::newRow("nvidia lower case") << "nvidia quadro p620"
                                           << "NVIDIA";
        QTest::newRow("AMD") << "AMD Radeon(TM) Graphics"
                             << "AMD";
        QTest::newRow("amd mixed case") << "Amd FirePro W5100"
                                        << "AMD";
        QTest::newRow("Radeon alone") << "Radeon RX 580 Series"
                                      << "AMD";
        QTest::newRow("RADEON upper case") << "RADEON PRO WX 3100"
                                           << "AMD";
        QTest::newRow("Intel") << "Intel(R) UHD Graphics 630"
                               << "Intel";
        QTest::newRow("INTEL upper case") << "INTEL IRIS XE"
                                          << "Intel";
        // The order in which the makers are tried decides, not the position in the text: Intel
        // comes first in this name, but NVIDIA is tried earlier.
        QTest::newRow("first word in order wins") << "Intel bridge for NVIDIA Tesla"
                                                  << "NVIDIA";
        QTest::newRow("amd before intel") << "Intel host with AMD card"
                                          << "AMD";
        // This name also counts as a software adapter, so its row is passed over and the vendor
        // keeps its default. The VMware name below is not passed over; it simply matches no maker.
        QTest::newRow("none: Microsoft") << "Microsoft Basic Display Adapter"
                                         << "Unknown";
        QTest::newRow("none: VMware") << "VMware SVGA 3D"
                                      << "Unknown";
    }
    void vendor()
    {
        QFETCH(QString, name);
        QFETCH(QString, vendor);
        // Two columns are enough, because a missing driver or memory column is no error.
        const QString output = QStringLiteral("Node,Name\r\r\nPC,%1\r\r\n").arg(name);
        QCOMPARE(readWmic(defaults, 0, output).vendor, vendor);
    }

    void softwareAdapterNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("software");
        QTest::newRow("basic display") << "Microsoft Basic Display Adapter" << true;
        QTest::newRow("basic render") << "Microsoft Basic Render Driver" << true;
        QTest::newRow("remote display") << "Microsoft Remote Display Adapter" << true;
        // Contains neither "Basic" nor "Display", so it needs a match of its own.
        QTest::newRow("Hyper-V before a partitioned card") << "Microsoft Hyper-V Video" << true;
        QTest::newRow("mirror driver") << "Radmin Mirror Driver V3" << true;
        QTest::newRow("virtual display, any case") << "PARSEC VIRTUAL DISPLAY ADAPTER" << true;
        QTest::newRow("indirect display") << "Citrix Indirect Display Adapter" << true;
        QTest::newRow("spacedesk") << "spacedesk Graphics Adapter" << true;
        QTest::newRow("a card") << "NVIDIA GeForce RTX 4090" << false;
        QTest::newRow("an integrated part") << "Intel(R) UHD Graphics 770" << false;
        // Such a card may be the one display adapter a virtual machine has, so passing it over
        // would leave nothing to show.
        QTest::newRow("a virtual machine's emulated card") << "VMware SVGA 3D" << false;
        // An empty name is no evidence of a software adapter, which lets a nameless card still
        // deliver its other fields.
        QTest::newRow("empty") << "" << false;
    }
    void softwareAdapterNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, software);
        QCOMPARE(isSoftwareAdapterName(name), software);
    }

    void wmicKeepsWhatItDoesNotFind()
    {
        // After an NVIDIA answer that named no adapter, wmic without a name column keeps that vendor.
        const auto before = fields("Unknown", "NVIDIA", "531.41", "12288 MB");
        // The AdapterRAM cell is 0, which must not replace the earlier 12288 MB with N/A, and the
        // absent driver column leaves 531.41 in place.
        QCOMPARE(readWmic(before, 0, QStringLiteral("Node,AdapterRAM\r\nPC,0\r\n")), before);
    }

    void getmac_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("mac");
        QTest::newRow("quoted, several adapters") << 0 << fixture("getmac-adapters.csv") << "00-1A-2B-3C-4D-5E";
        QTest::newRow("without quotes") << 0 << QStringLiteral("00-1A-2B-3C-4D-5E,\\Device\\Tcpip_{4B5C9D2E}\r\n")
                                        << "00-1A-2B-3C-4D-5E";
        // The second cell is not looked at: the address of an unplugged adapter is still taken
        // here.
        QTest::newRow("media disconnected")
            << 0 << QStringLiteral("\"00-1A-2B-3C-4D-5E\",\"Media disconnected\"\r\n") << "00-1A-2B-3C-4D-5E";
        // Spaces are removed outside the quotes and again inside them; trimming once would leave
        // the inner ones in the address.
        QTest::newRow("no comma, blank lines and spaces around")
            << 0 << QStringLiteral("\r\n\r\n  \" 00-1A-2B-3C-4D-5E \"  \r\n") << "00-1A-2B-3C-4D-5E";
        QTest::newRow("CR alone ends the first line")
            << 0 << QStringLiteral("\"00-1A-2B-3C-4D-5E\"\r\"0A-00-27-00-00-12\"") << "00-1A-2B-3C-4D-5E";
        QTest::newRow("first line N/A quoted") << 0 << fixture("getmac-first-not-present.csv") << "Unknown";
        QTest::newRow("N/A without quotes") << 0 << QStringLiteral("N/A,Hardware not present\r\n") << "Unknown";
        // Removing the quotes leaves an empty text, which has to become Unknown instead of being
        // returned as an address.
        QTest::newRow("empty quotes") << 0 << QStringLiteral("\"\",\"x\"\r\n") << "Unknown";
        QTest::newRow("empty output") << 0 << QString() << "Unknown";
        QTest::newRow("white space only") << 0 << QStringLiteral(" \r\n\r\n") << "Unknown";
        QTest::newRow("non-zero exit with good output") << 1 << fixture("getmac-adapters.csv") << "Unknown";
    }
    void getmac()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, mac);
        // Unlike the adapter readers, this one gets no earlier value to fall back on, so every
        // failure ends in the text Unknown.
        QCOMPARE(readGetmac(exitCode, output), mac);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestToolOutputParsers)
#include "TestToolOutputParsers.moc"
