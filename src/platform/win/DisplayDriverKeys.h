#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

#include <windows.h>

namespace quorix::platform {

// What a display adapter's driver key (the device's key below the display class) says of it.
struct DisplayDriverKey
{
    QString description; // DriverDesc
    quint16 vendorId = 0;
    quint16 deviceId = 0;
    QString driverVersion;   // DriverVersion
    quint64 memoryBytes = 0; // the larger of HardwareInformation.qwMemorySize and HardwareInformation.MemorySize

    bool operator==(const DisplayDriverKey&) const = default;
};

// Reads an open driver key; values that are missing or of an unexpected type or size are left out.
DisplayDriverKey readDisplayDriverKey(HKEY key);

// The vendor and device ids in a PCI hardware id ("PCI\VEN_10DE&DEV_2504&SUBSYS_...").
std::optional<std::pair<quint16, quint16>> pciIdsFromHardwareId(const QString& hardwareId);

// The driver keys of the display devices that are present now (a card that was moved or removed keeps
// a stale key behind), with the ids of each device's first hardware id.
QList<DisplayDriverKey> presentDisplayDriverKeys();

} // namespace quorix::platform
