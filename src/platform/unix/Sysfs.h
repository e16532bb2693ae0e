#pragma once

#include "platform/DisplayAdapters.h"
#include "platform/NetworkAdapters.h"

namespace quorix::platform {

// The readers behind displayAdapters() and networkAdapters() on Linux, reading below `root` ("/" on a
// running system) so that tests can hand them a tree of their own.

// A sysfs attribute's text, trimmed; empty when it cannot be read. Attributes are a line or two, so only
// the first few KiB are read.
QString readSysfsAttribute(const QString& path);

// The last part of the path a sysfs link points at: "amdgpu" for device/driver, "pci" for
// device/subsystem; empty when `path` is no link.
QString sysfsLinkName(const QString& path);

// `root` without a trailing slash, so that root + "/sys/..." is one absolute path.
QString sysfsBase(const QString& root);

// The kernel's DRM cards (sys/class/drm/cardN) that are PCI devices, in card order, named through
// the PCI ID list; memory from the driver's mem_info_vram_total; the driver's version from
// sys/module/<driver>/version, or the kernel's release for a driver built with the kernel.
QList<DisplayAdapter> readDrmAdapters(const QString& root);

// The interfaces of sys/class/net in interface-index order.
QList<NetworkAdapter> readNetworkInterfaces(const QString& root);

} // namespace quorix::platform
