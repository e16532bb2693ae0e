#pragma once

#include <QString>

#include <optional>

namespace quorix::platform {

// Whether sys/class/power_supply below `root` ("/" on a running system) lists a battery that powers
// the machine: type "Battery", and not the battery of a device such as a wireless mouse (scope "Device").
bool hasSystemBattery(const QString& root);

// UPower's OnBattery on the system bus; nullopt when the bus or UPower does not answer.
std::optional<bool> upowerOnBattery();

} // namespace quorix::platform
