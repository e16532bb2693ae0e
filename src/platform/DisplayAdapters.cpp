#include "platform/DisplayAdapters.h"

namespace quorix::platform {

QString gpuVendorName(quint16 vendorId)
{
    switch (vendorId) {
    case 0x10de:
        return QStringLiteral("NVIDIA");
    case 0x1002: // ATI, the graphics side
    case 0x1022: // AMD's own id, seen on some integrated parts
        return QStringLiteral("AMD");
    case 0x8086:
        return QStringLiteral("Intel");
    default:
        return {};
    }
}

} // namespace quorix::platform
