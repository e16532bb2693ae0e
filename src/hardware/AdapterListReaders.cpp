/*
 * Turns the platform's adapter lists into display texts for the graphics card and the network
 * address. readDisplayAdapters takes all its fields from one adapter, while withSystemMemory
 * replaces only the memory text, using the adapter whose name matches. No state is kept between
 * calls, and the first match in list order wins.
 */
#include "hardware/AdapterListReaders.h"

#include <algorithm>
#include <limits>

namespace quorix {
namespace {

constexpr quint64 saturatedAdapterRam = std::numeric_limits<quint32>::max();
constexpr qsizetype macBytes = 6;

bool isHardware(const platform::DisplayAdapter& adapter)
{
    return !adapter.software && !isSoftwareAdapterName(adapter.name);
}

} // namespace

AdapterFields readDisplayAdapters(const AdapterFields& current, const QList<platform::DisplayAdapter>& adapters)
{
    const auto found = std::find_if(adapters.begin(), adapters.end(), isHardware);
    if (found == adapters.end())
        return current;
    // Starts from the defaults, not from current, so a blank name or driver or zero memory never
    // mixes in another source's value.
    AdapterFields fields;
    if (!found->name.isEmpty())
        fields.name = found->name;
    fields.vendor = vendorFromName(found->name, platform::gpuVendorName(found->vendorId));
    if (fields.vendor.isEmpty())
        fields.vendor = AdapterFields{}.vendor;
    if (!found->driverVersion.isEmpty())
        fields.driver = found->driverVersion;
    if (found->memoryBytes > 0)
        fields.memory = gigabytesText(found->memoryBytes);
    return fields;
}

AdapterFields
withSystemMemory(const AdapterFields& fields, const WmicAdapter& wmic, const QList<platform::DisplayAdapter>& adapters)
{
    if (!wmic.name || wmic.name->isEmpty())
        return fields;
    const auto same = std::find_if(adapters.begin(), adapters.end(), [&](const platform::DisplayAdapter& adapter) {
        return adapter.name.compare(*wmic.name, Qt::CaseInsensitive) == 0;
    });
    if (same == adapters.end() || same->memoryBytes == 0)
        return fields;
    // A missing, empty or wrapped-to-zero cell counts as 0: smaller than any figure.
    const quint64 wmicBytes = wmic.adapterRam ? adapterRamBytes(*wmic.adapterRam).value_or(0) : 0;
    // The larger figure wins, except that a cell at the 32-bit maximum is a ceiling, not a size:
    // 4294967295 gives way even to a listed 4293918720.
    if (wmicBytes != saturatedAdapterRam && wmicBytes >= same->memoryBytes)
        return fields;
    AdapterFields corrected = fields;
    corrected.memory = gigabytesText(same->memoryBytes);
    return corrected;
}

QString readNetworkAdapters(const QList<platform::NetworkAdapter>& adapters)
{
    for (const platform::NetworkAdapter& adapter : adapters) {
        const bool wired = adapter.medium == platform::NetworkAdapter::Medium::Ethernet;
        const bool wireless = adapter.medium == platform::NetworkAdapter::Medium::WiFi;
        // An address of six zero bytes identifies no card, so the search moves on.
        if (!adapter.physical || !adapter.up || !(wired || wireless) || adapter.address.size() != macBytes ||
            adapter.address.count('\0') == macBytes)
            continue;
        // Bytes 0a 1b 2c 3d 4e 5f become "0A-1B-2C-3D-4E-5F".
        return QString::fromLatin1(adapter.address.toHex('-').toUpper());
    }
    return QStringLiteral("Unknown");
}

} // namespace quorix
