#include "common/AsciiText.h"
#include "platform/DisplayAdapters.h"
#include "platform/unix/PciIds.h"
#include "platform/unix/Sysfs.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

namespace quorix::platform {
namespace {

// "0x10de" as sysfs writes ids.
std::optional<quint16> readHexId(const QString& path)
{
    const QString text = readSysfsAttribute(path);
    if (!text.startsWith(QStringLiteral("0x")))
        return std::nullopt;
    bool ok = false;
    const quint16 id = text.sliced(2).toUShort(&ok, 16);
    return ok ? std::optional(id) : std::nullopt;
}

// The N of "cardN", a card's own folder; "card0-HDMI-A-1" (a connector) and "renderD128" are none.
std::optional<int> cardNumber(QStringView entry)
{
    const QLatin1StringView card("card");
    if (!entry.startsWith(card))
        return std::nullopt;
    const qsizetype digits = ascii::runLength(entry, card.size(), ascii::isDigit);
    if (digits == 0 || !ascii::endsAt(entry, card.size() + digits))
        return std::nullopt;
    return entry.sliced(card.size(), digits).toInt();
}

// What the last pair of brackets holds when the name ends with them ("GA106 [GeForce RTX 3060]"), or an
// empty view: brackets inside, around nothing or followed by more text give none.
QStringView bracketedEnd(QStringView name)
{
    qsizetype close = name.lastIndexOf(u']');
    if (close < 0 || !ascii::endsAt(name, close + 1))
        return {};
    qsizetype open = close - 1;
    while (open >= 0 && name[open] != u'[' && name[open] != u']')
        --open;
    if (open < 0 || name[open] != u'[' || open + 1 == close)
        return {};
    return name.sliced(open + 1, close - open - 1);
}

PciNames namesFromList(const QString& root, quint16 vendorId, quint16 deviceId)
{
    for (const QString& path : pciIdListPaths(root)) {
        QFile list(path);
        if (list.open(QIODevice::ReadOnly))
            return lookupPciNames(list, vendorId, deviceId);
    }
    return {};
}

// The name people know the card by: the maker, then the marketing name that pci.ids gives in brackets
// after the chip's code name ("GA106 [GeForce RTX 3060 Lite Hash Rate]").
QString adapterName(quint16 vendorId, quint16 deviceId, const PciNames& names)
{
    QString vendor = gpuVendorName(vendorId);
    if (vendor.isEmpty())
        vendor = names.vendor;
    const QString hexDevice = QStringLiteral("%1").arg(deviceId, 4, 16, QLatin1Char('0'));
    if (vendor.isEmpty())
        return QStringLiteral("Device %1:%2").arg(vendorId, 4, 16, QLatin1Char('0')).arg(hexDevice);
    QString device = names.device;
    if (const QStringView marketing = bracketedEnd(device); !marketing.isEmpty())
        device = marketing.trimmed().toString();
    if (device.isEmpty())
        device = QStringLiteral("Device ") + hexDevice;
    if (device.startsWith(vendor + QLatin1Char(' '), Qt::CaseInsensitive))
        return device;
    return vendor + QLatin1Char(' ') + device;
}

QString driverVersion(const QString& root, const QString& driver)
{
    if (driver.isEmpty())
        return {};
    // Drivers from outside the kernel (nvidia, a packaged amdgpu) carry their own version; those built
    // with the kernel are versioned by it.
    const QString own = readSysfsAttribute(root + QStringLiteral("/sys/module/") + driver + QStringLiteral("/version"));
    return own.isEmpty() ? readSysfsAttribute(root + QStringLiteral("/proc/sys/kernel/osrelease")) : own;
}

} // namespace

QList<DisplayAdapter> readDrmAdapters(const QString& rootPath)
{
    const QString root = sysfsBase(rootPath);
    const QString drm = root + QStringLiteral("/sys/class/drm");
    QList<std::pair<int, QString>> cards;
    const QStringList entries = QDir(drm).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (const auto number = cardNumber(entry))
            cards.append({*number, entry});
    }
    std::sort(cards.begin(), cards.end());

    QList<DisplayAdapter> adapters;
    for (const auto& [number, entry] : cards) {
        const QString device = drm + QLatin1Char('/') + entry + QStringLiteral("/device");
        // Only PCI devices are cards; simpledrm, vkms and the like are software or firmware framebuffers.
        if (sysfsLinkName(device + QStringLiteral("/subsystem")) != QStringLiteral("pci"))
            continue;
        const auto vendorId = readHexId(device + QStringLiteral("/vendor"));
        const auto deviceId = readHexId(device + QStringLiteral("/device"));
        if (!vendorId || !deviceId)
            continue;
        DisplayAdapter adapter;
        adapter.vendorId = *vendorId;
        adapter.name = adapterName(*vendorId, *deviceId, namesFromList(root, *vendorId, *deviceId));
        bool ok = false;
        const quint64 vram = readSysfsAttribute(device + QStringLiteral("/mem_info_vram_total")).toULongLong(&ok);
        adapter.memoryBytes = ok ? vram : 0;
        adapter.driverVersion = driverVersion(root, sysfsLinkName(device + QStringLiteral("/driver")));
        adapters.append(adapter);
    }
    return adapters;
}

QList<DisplayAdapter> displayAdapters()
{
    return readDrmAdapters(QStringLiteral("/"));
}

} // namespace quorix::platform
