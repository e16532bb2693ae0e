/*
 * Turns Windows' power status into on battery, on mains or unknown; the mapping is a function of
 * its own that makes no system call.
 */
#include "platform/win/PowerStatus.h"

#include <windows.h>

namespace quorix::platform {

std::optional<bool> onBatteryFromPowerStatus(uint8_t acLineStatus, uint8_t batteryFlag)
{
    constexpr uint8_t noSystemBattery = 128;
    constexpr uint8_t unknown = 255;
    // Checked first, so AC status 0 with flag 128 gives nullopt, not true.
    if (batteryFlag == noSystemBattery || batteryFlag == unknown)
        return std::nullopt;
    switch (acLineStatus) {
    case 0:
        return true;
    case 1:
        return false;
    default:
        return std::nullopt;
    }
}

std::optional<bool> isOnBatteryPower()
{
    SYSTEM_POWER_STATUS status = {};
    if (!GetSystemPowerStatus(&status))
        return std::nullopt;
    return onBatteryFromPowerStatus(status.ACLineStatus, status.BatteryFlag);
}

} // namespace quorix::platform
