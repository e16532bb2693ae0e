#include "platform/DisplayAdapters.h"
#include "platform/unix/PciIds.h"
#include "platform/unix/Sysfs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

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
    static const QRegularExpression marketing(QStringLiteral("\\[([^\\[\\]]+)\\]$"));
    if (const QRegularExpressionMatch match = marketing.match(device); match.hasMatch())
        device = match.captured(1).trimmed();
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
    static const QRegularExpression cardName(QStringLiteral("^card([0-9]+)$"));
    QList<std::pair<int, QString>> cards;
    const QStringList entries = QDir(drm).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (const QRegularExpressionMatch match = cardName.match(entry); match.hasMatch())
            cards.append({match.captured(1).toInt(), entry});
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
