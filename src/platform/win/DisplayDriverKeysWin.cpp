/*
 * Collects, from the registry, the driver details of the display devices present, up to a fixed
 * number of devices. presentDisplayDriverKeys() walks the device class through SetupAPI, reads
 * each device's driver key into an entry and adds the ids parsed from its first hardware id. A
 * value that cannot be read leaves its field empty or zero and does not cost the entry; only a
 * device whose driver key does not open is passed over.
 */
#include "platform/win/DisplayDriverKeys.h"

#include "common/AsciiText.h"
#include "common/Limits.h"

#include <algorithm>
#include <array>
#include <vector>

#include <setupapi.h>

namespace quorix::platform {
namespace {

// The display adapters' device class.
const GUID displayClass = {0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Registry texts here are names and version numbers; a bound keeps a damaged value from being read whole.
constexpr DWORD maxTextBytes = DWORD(limits::kRegistryTextBytes);
constexpr DWORD maxDevices = DWORD(limits::kDisplayDevices);

// A text up to its first NUL: a REG_SZ need not end with one, and may hold more after it.
QString textOf(const wchar_t* characters, size_t count)
{
    const auto end = std::find(characters, characters + count, L'\0');
    return QString::fromWCharArray(characters, static_cast<qsizetype>(end - characters)).trimmed();
}

std::optional<QString> readText(HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    DWORD size = 0;
    // Asks for type and size only, so that an oversized value is refused before any memory is set
    // aside for it.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > maxTextBytes)
        return std::nullopt;
    // Rounded down, plus one: 7 bytes give 3 + 1 characters, or 8 bytes, so a value of odd size
    // still fits. The value may change between the two calls; if it has grown past the buffer, the
    // second call fails, and the type is checked again for the same reason.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return textOf(buffer.data(), std::min<size_t>(read / sizeof(wchar_t), buffer.size()));
}

// A number the driver wrote as REG_DWORD, REG_QWORD or little-endian REG_BINARY of 4 or 8 bytes.
std::optional<quint64> readNumber(HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    std::array<unsigned char, 8> bytes{};
    DWORD size = static_cast<DWORD>(bytes.size());
    // A value longer than 8 bytes does not fit and makes the call fail, so it is left out like a
    // missing one.
    if (RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    const bool dword = (type == REG_DWORD || type == REG_BINARY) && size == 4;
    const bool qword = (type == REG_QWORD || type == REG_BINARY) && size == 8;
    if (!dword && !qword)
        return std::nullopt;
    quint64 value = 0;
    // Goes from the last byte to the first, as the lowest comes first in the registry: 00 00 00 80
    // gives 0x80000000, which is 2 GiB.
    for (DWORD i = size; i > 0; --i)
        value = (value << 8) | bytes[i - 1];
    return value;
}

std::optional<QString> firstHardwareId(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    std::array<wchar_t, 1024> buffer{};
    DWORD type = 0;
    // The size passed is one character short of the buffer, 2046 of 2048 bytes, so the zeroed last
    // character remains as an end. The value is a list of texts separated by NULs, and textOf()
    // stops at the first of them. A list that does not fit makes the call fail.
    if (!SetupDiGetDeviceRegistryPropertyW(
            devices, &device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(buffer.data()),
            static_cast<DWORD>(buffer.size() * sizeof(wchar_t)) - sizeof(wchar_t), nullptr) ||
        type != REG_MULTI_SZ)
        return std::nullopt;
    return textOf(buffer.data(), buffer.size());
}

} // namespace

// The key stays open; closing it is left to the caller.
DisplayDriverKey readDisplayDriverKey(HKEY key)
{
    DisplayDriverKey entry;
    entry.description = readText(key, L"DriverDesc").value_or(QString());
    entry.driverVersion = readText(key, L"DriverVersion").value_or(QString());
    // MemorySize is 32 bits wide and saturates or wraps above 4 GiB; qwMemorySize is its 64-bit successor.
    entry.memoryBytes = std::max(readNumber(key, L"HardwareInformation.qwMemorySize").value_or(0),
                                 readNumber(key, L"HardwareInformation.MemorySize").value_or(0));
    return entry;
}

std::optional<std::pair<quint16, quint16>> pciIdsFromHardwareId(const QString& hardwareId)
{
    // "PCI\VEN_10DE&DEV_2504&SUBSYS_397D1462&REV_A1", in any case; the ids may also end the text.
    const QStringView text(hardwareId);
    const QLatin1StringView vendorTag("PCI\\VEN_");
    const QLatin1StringView deviceTag("&DEV_");
    constexpr qsizetype idLength = 4;
    // The offsets come to 8 for the vendor id, 12 for the device tag, 17 for the device id and 21
    // for what follows it.
    const qsizetype vendorAt = vendorTag.size();
    const qsizetype deviceTagAt = vendorAt + idLength;
    const qsizetype deviceAt = deviceTagAt + deviceTag.size();
    const qsizetype end = deviceAt + idLength;
    // The order of these checks matters: four digits found at 8 prove that the text reaches 12,
    // where it is sliced next, and the digits at 17 do the same for the look at 21.
    if (!ascii::startsWithIgnoringCase(text, vendorTag) ||
        ascii::runLength(text, vendorAt, ascii::isHexDigit) < idLength ||
        !ascii::startsWithIgnoringCase(text.sliced(deviceTagAt), deviceTag) ||
        ascii::runLength(text, deviceAt, ascii::isHexDigit) < idLength ||
        !(ascii::endsAt(text, end) || text[end] == u'&'))
        return std::nullopt;
    return std::pair{text.sliced(vendorAt, idLength).toUShort(nullptr, 16),
                     text.sliced(deviceAt, idLength).toUShort(nullptr, 16)};
}

QList<DisplayDriverKey> presentDisplayDriverKeys()
{
    QList<DisplayDriverKey> entries;
    HDEVINFO devices = SetupDiGetClassDevsW(&displayClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return entries;
    for (DWORD index = 0; index < maxDevices; ++index) {
        SP_DEVINFO_DATA device{};
        // SetupAPI tells the structure's version by this size and rejects the call if it is not
        // set.
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(devices, index, &device))
            break;
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
        // Failure is INVALID_HANDLE_VALUE here, not null.
        if (key == INVALID_HANDLE_VALUE)
            continue;
        DisplayDriverKey entry = readDisplayDriverKey(key);
        RegCloseKey(key);
        // Without a PCI hardware id both ids stay 0, which lets keyFor() in DisplayAdaptersWin.cpp
        // match the entry by its name.
        if (const auto hardwareId = firstHardwareId(devices, device)) {
            if (const auto ids = pciIdsFromHardwareId(*hardwareId)) {
                entry.vendorId = ids->first;
                entry.deviceId = ids->second;
            }
        }
        entries.append(entry);
    }
    // The device list has to outlive the loop, since opening the keys and reading the hardware ids
    // both go through it.
    SetupDiDestroyDeviceInfoList(devices);
    return entries;
}

} // namespace quorix::platform
