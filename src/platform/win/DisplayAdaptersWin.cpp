/*
 * Describes the display adapters by joining two sources: DXGI's list, and the driver keys that the
 * registry holds for the devices present. displayAdapters() fetches both and passes them to
 * describeDxgiAdapters(), which works on its arguments alone and keeps DXGI's order. An adapter
 * without a matching key is still described, from what DXGI says of it.
 */
#include "platform/DisplayAdapters.h"
#include "platform/win/DxgiAdapters.h"

#include "common/Limits.h"

#include <algorithm>

namespace quorix::platform {
namespace {

constexpr UINT microsoftVendorId = 0x1414; // the basic render driver, remote-display and Hyper-V adapters
constexpr UINT maxAdapters = UINT(limits::kDisplayAdapters);

QString descriptionText(const DXGI_ADAPTER_DESC1& description)
{
    // The description is a fixed array; should it hold no NUL, the search ends at the array's end.
    const auto* begin = std::begin(description.Description);
    const auto* end = std::find(begin, std::end(description.Description), L'\0');
    return QString::fromWCharArray(begin, static_cast<qsizetype>(end - begin)).trimmed();
}

// The version as Windows shows it: four 16-bit parts, most significant first.
QString versionText(qint64 version)
{
    if (version == 0)
        return {};
    const auto value = static_cast<quint64>(version);
    return QStringLiteral("%1.%2.%3.%4")
        .arg((value >> 48) & 0xffff)
        .arg((value >> 32) & 0xffff)
        .arg((value >> 16) & 0xffff)
        .arg(value & 0xffff);
}

// Picks the best key for an adapter: ids and name together win at once, then the first key with
// the same ids, then the first of the same name that carries no ids. With two keys of equal ids
// named A and B, adapter B gets the second one. A key whose ids differ is not taken for its name
// alone. The result points into `keys`, so it is valid only as long as that list is unchanged;
// null means no match.
const DisplayDriverKey*
keyFor(const DXGI_ADAPTER_DESC1& description, const QString& name, const QList<DisplayDriverKey>& keys)
{
    const DisplayDriverKey* byIds = nullptr;
    const DisplayDriverKey* byName = nullptr;
    for (const DisplayDriverKey& key : keys) {
        const bool sameName = key.description.compare(name, Qt::CaseInsensitive) == 0;
        if (key.vendorId == description.VendorId && key.deviceId == description.DeviceId) {
            if (sameName)
                return &key;
            byIds = byIds ? byIds : &key;
        } else if (key.vendorId == 0 && key.deviceId == 0 && sameName) {
            byName = byName ? byName : &key;
        }
    }
    return byIds ? byIds : byName;
}

} // namespace

QList<DisplayAdapter> describeDxgiAdapters(const QList<DxgiAdapter>& adapters, const QList<DisplayDriverKey>& keys)
{
    QList<DisplayAdapter> described;
    for (const DxgiAdapter& adapter : adapters) {
        const DXGI_ADAPTER_DESC1& description = adapter.description;
        DisplayAdapter entry;
        entry.name = descriptionText(description);
        // An id wider than 16 bits becomes 0, as cutting it down could turn it into another
        // vendor's.
        entry.vendorId = description.VendorId <= 0xffff ? static_cast<quint16>(description.VendorId) : 0;
        entry.software =
            (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0 || description.VendorId == microsoftVendorId;
        entry.memoryBytes = description.DedicatedVideoMemory;
        const DisplayDriverKey* key = keyFor(description, entry.name, keys);
        if (key) {
            entry.driverVersion = key->driverVersion;
            // DXGI's figure is a SIZE_T, which cannot express 4 GiB or more in a 32-bit process,
            // so the larger of the two counts.
            entry.memoryBytes = std::max<quint64>(entry.memoryBytes, key->memoryBytes);
        }
        // DXGI's version steps in both when no key matched and when the key holds no version.
        if (entry.driverVersion.isEmpty())
            entry.driverVersion = versionText(adapter.userModeDriverVersion);
        described.append(entry);
    }
    return described;
}

QList<DxgiAdapter> enumerateDxgiAdapters()
{
    QList<DxgiAdapter> adapters;
    // From the system folder only: never a dxgi.dll planted beside the program or in the current folder.
    // Loaded on the first probe and kept: graphics drivers do not all take being unloaded and loaded again.
    static const HMODULE dxgi = LoadLibraryExW(L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A failed load is remembered as well: the static is set once, and later calls return an empty
    // list without trying again.
    if (!dxgi)
        return adapters;
    using CreateFactory = HRESULT(WINAPI*)(REFIID, void**);
    const auto create =
        reinterpret_cast<CreateFactory>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    IDXGIFactory1* factory = nullptr;
    if (!create || FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) || !factory)
        return adapters;
    for (UINT index = 0; index < maxAdapters; ++index) {
        IDXGIAdapter1* found = nullptr;
        if (FAILED(factory->EnumAdapters1(index, &found)) || !found)
            break;
        DxgiAdapter adapter;
        LARGE_INTEGER version{};
        // An adapter that gives no description is left out, while one that only fails to tell its
        // version is kept. Either way the reference is released before the next round.
        if (SUCCEEDED(found->GetDesc1(&adapter.description))) {
            if (SUCCEEDED(found->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version)))
                adapter.userModeDriverVersion = version.QuadPart;
            adapters.append(adapter);
        }
        found->Release();
    }
    factory->Release();
    return adapters;
}

QList<DisplayAdapter> displayAdapters()
{
    return describeDxgiAdapters(enumerateDxgiAdapters(), presentDisplayDriverKeys());
}

} // namespace quorix::platform
