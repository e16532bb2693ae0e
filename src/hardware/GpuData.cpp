// placeholder until the probe lands: the defaults only
#include "hardware/GpuData.h"

#include <QFuture>

namespace quorix {

GpuData::GpuData(QString name, QString vendor, QString driver, QString memory, QString mac)
    : m_name(std::move(name))
    , m_vendor(std::move(vendor))
    , m_driver(std::move(driver))
    , m_memory(std::move(memory))
    , m_mac(std::move(mac))
{
}

QFuture<GpuData> GpuData::fetch()
{
    return QtFuture::makeReadyFuture(GpuData("Unknown", "Unknown", "N/A", "N/A", "Unknown"));
}

QFuture<QString> GpuData::fetchMac()
{
    return QtFuture::makeReadyFuture(QStringLiteral("Unknown"));
}

} // namespace quorix
