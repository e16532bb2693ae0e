#pragma once

#include <QString>

#include <optional>

namespace quorix {

// The adapter's four texts while the probe builds them, starting at the defaults shown when nothing is known.
struct AdapterFields
{
    QString name = QStringLiteral("Unknown");
    QString vendor = QStringLiteral("Unknown");
    QString driver = QStringLiteral("N/A");
    QString memory = QStringLiteral("N/A");

    bool operator==(const AdapterFields&) const = default;
};

// Each reader is a pure function of what a tool gave back: its exit code and its standard output.
// A reader that finds nothing usable returns `current` unchanged.

// "nvidia-smi --query-gpu=name,driver_version,memory.total --format=csv,noheader,nounits":
// the first adapter's line, "name, driver, MiB".
AdapterFields readNvidiaSmi(const AdapterFields& current, int exitCode, const QString& output);

// The cells of one adapter's line in wmic's answer, for the columns the header has.
struct WmicAdapter
{
    std::optional<QString> name;
    std::optional<QString> driverVersion;
    std::optional<QString> adapterRam;

    bool operator==(const WmicAdapter&) const = default;
};

// "wmic path win32_videocontroller get name,driverversion,adapterram /format:csv": a header line and one
// line per adapter, columns found by name. The first adapter that is not a software or virtual one;
// none when the tool failed or lists no such adapter.
std::optional<WmicAdapter> readWmicAdapter(int exitCode, const QString& output);

// The adapter's cells over `current`; the vendor follows from the adapter's name.
AdapterFields applyWmicAdapter(const AdapterFields& current, const WmicAdapter& adapter);

// readWmicAdapter() then applyWmicAdapter(), or `current` when wmic gave no adapter.
AdapterFields readWmic(const AdapterFields& current, int exitCode, const QString& output);

// "getmac /fo csv /nh": the first adapter's address, or "Unknown".
QString readGetmac(int exitCode, const QString& output);

// The vendor named in an adapter's name, or `current` when it names none.
QString vendorFromName(const QString& name, const QString& current);

// Whether an adapter's name is that of a software renderer or a virtual display: Windows' basic display
// and render drivers, remote-desktop, mirror and indirect (virtual monitor) display drivers, and the
// Hyper-V video device that stands before a partitioned card. Such an adapter is never the GPU.
bool isSoftwareAdapterName(const QString& name);

// Bytes shown in GiB with exactly one decimal: "4.0 GB".
QString gigabytesText(quint64 bytes);

// A wmic memory cell as a byte count: a positive decimal integer, or nothing.
std::optional<quint64> adapterRamBytes(const QString& cell);

} // namespace quorix
