#include "platform/NetworkAdapters.h"
#include "platform/win/NetworkAdapterRows.h"

#include "common/Limits.h"

#include <algorithm>
#include <vector>

namespace quorix::platform {
namespace {

constexpr ULONG listFlags =
    GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
// A machine with hundreds of adapters is no reason to read without end.
constexpr ULONG maxListBytes = ULONG(limits::kNetworkAdapterListBytes);

} // namespace

NetworkAdapter networkAdapterFrom(const IP_ADAPTER_ADDRESSES& adapter, const MIB_IF_ROW2* row)
{
    NetworkAdapter entry;
    if (adapter.FriendlyName)
        entry.name = QString::fromWCharArray(adapter.FriendlyName);
    const ULONG length = std::min<ULONG>(adapter.PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
    entry.address = QByteArray(reinterpret_cast<const char*>(adapter.PhysicalAddress), static_cast<qsizetype>(length));
    if (adapter.IfType == IF_TYPE_ETHERNET_CSMACD)
        entry.medium = NetworkAdapter::Medium::Ethernet;
    else if (adapter.IfType == IF_TYPE_IEEE80211)
        entry.medium = NetworkAdapter::Medium::WiFi;
    entry.up = adapter.OperStatus == IfOperStatusUp;
    // Virtual switches, VPN and host-only adapters report Ethernet too; only the interface row tells a
    // card from them.
    entry.physical =
        row && row->InterfaceAndOperStatusFlags.HardwareInterface && !row->InterfaceAndOperStatusFlags.FilterInterface;
    return entry;
}

QList<NetworkAdapter> networkAdapters()
{
    QList<NetworkAdapter> adapters;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW && size <= maxListBytes; ++attempt) {
        buffer.assign(size, 0);
        result = GetAdaptersAddresses(AF_UNSPEC, listFlags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return adapters;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        MIB_IF_ROW2 row{};
        row.InterfaceLuid = adapter->Luid;
        const bool haveRow = GetIfEntry2(&row) == NO_ERROR;
        adapters.append(networkAdapterFrom(*adapter, haveRow ? &row : nullptr));
    }
    return adapters;
}

} // namespace quorix::platform
