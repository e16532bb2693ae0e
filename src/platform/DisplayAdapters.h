#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace quorix::platform {

// One graphics adapter as the system itself lists it.
struct DisplayAdapter
{
    QString name;
    quint16 vendorId = 0;    // PCI vendor id; 0 when the system gives none
    quint64 memoryBytes = 0; // the adapter's own memory as a 64-bit figure; 0 when the driver reports none
    QString driverVersion;   // empty when unknown
    bool software = false;   // a software renderer or a virtual device, never the card to report

    bool operator==(const DisplayAdapter&) const = default;
};

// "NVIDIA", "AMD" or "Intel" for the PCI vendor ids of the three makers; empty for any other.
QString gpuVendorName(quint16 vendorId);

// The graphics adapters in the system's own order. Windows: DXGI's adapters, each with its driver's
// registry key; Linux: the kernel's DRM devices, named through the system's PCI ID list.
// Blocks while the system answers, so callers bound it in time; empty on any failure; never throws.
QList<DisplayAdapter> displayAdapters();

} // namespace quorix::platform
