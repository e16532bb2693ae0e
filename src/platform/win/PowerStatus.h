#pragma once

#include <cstdint>
#include <optional>

namespace quorix::platform {

// GetSystemPowerStatus's two fields read as "on battery": ACLineStatus 0 (offline), 1 (online),
// 255 (unknown); BatteryFlag 128 (no system battery) and 255 (unknown) tell nothing either way.
std::optional<bool> onBatteryFromPowerStatus(uint8_t acLineStatus, uint8_t batteryFlag);

// GetSystemPowerStatus read that way (a blocking call: the reader's worker makes it).
std::optional<bool> isOnBatteryPower();

} // namespace quorix::platform
