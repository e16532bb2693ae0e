/*
 * Builds the list of network interfaces from sysfs, where each folder under /sys/class/net
 * describes one. Every folder is read into a NetworkAdapter paired with its kernel index, the
 * pairs are sorted by that index, and the index is then dropped. The root path is a parameter, so
 * the same reading works on another tree laid out like the real one.
 */
#include "platform/NetworkAdapters.h"
#include "platform/unix/Sysfs.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace quorix::platform {
namespace {

constexpr int arphrdEther = 1; // ARPHRD_ETHER: Ethernet and Wi-Fi alike
// This flag says that the interface is switched on, not that it has a link, which is why the
// carrier is read as well.
constexpr unsigned iffUp = 0x1;

// "02:fc:00:00:00:01" as sysfs writes it; empty when any pair is not hexadecimal.
QByteArray addressBytes(const QString& text)
{
    const QStringList pairs = text.split(QLatin1Char(':'));
    QByteArray bytes;
    for (const QString& pair : pairs) {
        bool ok = false;
        const uint value = pair.toUInt(&ok, 16);
        // The length check refuses "2" and "002", which parse as numbers, and keeps the value
        // within one byte. Empty text splits into one empty pair and ends here too.
        if (!ok || pair.size() != 2)
            return {};
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

NetworkAdapter readInterface(const QString& folder, const QString& name)
{
    NetworkAdapter adapter;
    adapter.name = name;
    adapter.address = addressBytes(readSysfsAttribute(folder + QStringLiteral("/address")));
    bool ok = false;
    if (readSysfsAttribute(folder + QStringLiteral("/type")).toInt(&ok) == arphrdEther && ok) {
        const bool wireless = QFileInfo::exists(folder + QStringLiteral("/wireless")) ||
                              QFileInfo::exists(folder + QStringLiteral("/phy80211"));
        adapter.medium = wireless ? NetworkAdapter::Medium::WiFi : NetworkAdapter::Medium::Ethernet;
    }
    // Bridges, bonds, tunnels, veth pairs, VPNs and dummies have no device behind them.
    adapter.physical = QFileInfo(folder + QStringLiteral("/device")).isSymLink();
    const QString state = readSysfsAttribute(folder + QStringLiteral("/operstate"));
    // Some drivers never report an operational state: then the link is up when the interface is up and
    // has a carrier.
    const bool flagsUp = (readSysfsAttribute(folder + QStringLiteral("/flags")).toUInt(&ok, 16) & iffUp) != 0 && ok;
    // "down" or "dormant" is not up, whatever the flags say. With "unknown", flags of "0x1003"
    // have bit 0x1 set, so a carrier of "1" decides for up.
    adapter.up = state == QStringLiteral("up") ||
                 (state == QStringLiteral("unknown") && flagsUp &&
                  readSysfsAttribute(folder + QStringLiteral("/carrier")) == QStringLiteral("1"));
    return adapter;
}

} // namespace

QList<NetworkAdapter> readNetworkInterfaces(const QString& rootPath)
{
    const QString root = sysfsBase(rootPath);
    const QString net = root + QStringLiteral("/sys/class/net");
    QList<std::pair<int, NetworkAdapter>> indexed;
    const QStringList entries = QDir(net).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QString folder = net + QLatin1Char('/') + entry;
        bool ok = false;
        const int index = readSysfsAttribute(folder + QStringLiteral("/ifindex")).toInt(&ok);
        indexed.append({ok ? index : std::numeric_limits<int>::max(), readInterface(folder, entry)});
    }
    // An interface without a readable index carries the largest int and so goes last; the stable
    // sort keeps several of those in the order the folder listing gave.
    std::stable_sort(indexed.begin(), indexed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    QList<NetworkAdapter> adapters;
    for (const auto& [index, adapter] : indexed)
        adapters.append(adapter);
    return adapters;
}

QList<NetworkAdapter> networkAdapters()
{
    return readNetworkInterfaces(QStringLiteral("/"));
}

} // namespace quorix::platform
