#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorix::platform {

// One network adapter as the system lists it.
struct NetworkAdapter
{
    enum class Medium { Ethernet, WiFi, Other };

    QString name;
    QByteArray address; // the hardware address, as many bytes as the medium has
    Medium medium = Medium::Other;
    bool physical = false; // backed by a device, not a bridge, tunnel, VPN or virtual switch port
    bool up = false;       // connected and passing traffic

    bool operator==(const NetworkAdapter&) const = default;
};

// The network adapters in the system's own order (Windows: GetAdaptersAddresses; Linux: interface
// index). Blocks while the system answers, so callers bound it in time; empty on any failure; never throws.
QList<NetworkAdapter> networkAdapters();

} // namespace quorix::platform
