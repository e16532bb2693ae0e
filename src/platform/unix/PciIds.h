#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QIODevice;

namespace quorix::platform {

// A vendor's and a device's names as the PCI ID list gives them; empty where the list has none.
struct PciNames
{
    QString vendor;
    QString device;

    bool operator==(const PciNames&) const = default;
};

// Where distributions keep the PCI ID list, below `root` ("/" on a running system), first found first.
QStringList pciIdListPaths(const QString& root);

// Looks `vendorId` and `deviceId` up in a list in the pci.ids format: vendor lines at the start of a
// line, their devices below them indented by one tab. Reads at most a bounded amount; never throws.
PciNames lookupPciNames(QIODevice& list, quint16 vendorId, quint16 deviceId);

} // namespace quorix::platform
