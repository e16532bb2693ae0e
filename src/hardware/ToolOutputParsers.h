#pragma once

#include <QString>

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

// "wmic path win32_videocontroller get name,driverversion,adapterram /format:csv": a header line and one
// line per adapter, columns found by name; the vendor follows from the adapter's name.
AdapterFields readWmic(const AdapterFields& current, int exitCode, const QString& output);

// "getmac /fo csv /nh": the first adapter's address, or "Unknown".
QString readGetmac(int exitCode, const QString& output);

// The vendor named in an adapter's name, or `current` when it names none.
QString vendorFromName(const QString& name, const QString& current);

} // namespace quorix
