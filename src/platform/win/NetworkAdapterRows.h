#pragma once

#include "platform/NetworkAdapters.h"

// Winsock's headers come before the IP helper's, which build on them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

namespace quorix::platform {

// One entry of GetAdaptersAddresses' list with its interface row (nullptr when GetIfEntry2 gave none):
// physical when the row says a hardware interface that is no filter layered on another.
NetworkAdapter networkAdapterFrom(const IP_ADAPTER_ADDRESSES& adapter, const MIB_IF_ROW2* row);

} // namespace quorix::platform
