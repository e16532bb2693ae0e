#pragma once

#include "platform/DisplayAdapters.h"
#include "platform/win/DisplayDriverKeys.h"

#include <QList>

#include <dxgi.h>

namespace quorix::platform {

// One adapter as DXGI enumerates it: its description, and the user-mode driver version DXGI reports for
// it (0 when it reports none).
struct DxgiAdapter
{
    DXGI_ADAPTER_DESC1 description{};
    qint64 userModeDriverVersion = 0;
};

// DXGI's adapters, in DXGI's order (the one driving the main display first). dxgi.dll is loaded from
// the system folder only, on the first call, and not before.
QList<DxgiAdapter> enumerateDxgiAdapters();

// DXGI's adapters with what their driver keys add: the driver version and the 64-bit memory figure.
// A key belongs to an adapter with the same vendor and device ids, the one with the same description
// first; a key without ids matches by description alone. Without a key, the driver version is the one
// DXGI reports.
QList<DisplayAdapter> describeDxgiAdapters(const QList<DxgiAdapter>& adapters, const QList<DisplayDriverKey>& keys);

} // namespace quorix::platform
