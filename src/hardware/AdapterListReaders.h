#pragma once

#include "hardware/ToolOutputParsers.h"
#include "platform/DisplayAdapters.h"
#include "platform/NetworkAdapters.h"

#include <QList>
#include <QString>

namespace quorix {

// Pure readers of the system's own adapter lists, the sources behind the tools.

// The first adapter that is neither software nor virtual, in the forms the tools' answers take: its
// name, the vendor by the same rules (or from its PCI vendor id when the name names none), its driver
// version, its memory in GB with one decimal. `current` when the list has no such adapter.
AdapterFields readDisplayAdapters(const AdapterFields& current, const QList<platform::DisplayAdapter>& adapters);

// wmic's AdapterRAM is 32 bits wide: a card above 4 GiB reads 4,294,967,295 bytes or a wrapped, smaller
// figure. When the system's list has the same adapter (by name) with a 64-bit figure, and wmic's value
// is saturated or smaller, the memory is that figure. Otherwise `fields` is returned unchanged.
AdapterFields
withSystemMemory(const AdapterFields& fields, const WmicAdapter& wmic, const QList<platform::DisplayAdapter>& adapters);

// The address of the first physical Ethernet or Wi-Fi adapter that is up, written the way getmac writes
// it ("00-1A-2B-3C-4D-5E"); "Unknown" when there is none.
QString readNetworkAdapters(const QList<platform::NetworkAdapter>& adapters);

} // namespace quorix
