#pragma once

#include <QString>

namespace quorix::platform {

// Whether sys/class/power_supply below `root` ("/" on a running system) lists a battery that powers
// the machine: type "Battery", and not the battery of a device such as a wireless mouse (scope "Device").
bool hasSystemBattery(const QString& root);

} // namespace quorix::platform
