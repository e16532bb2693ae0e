#include "hardware/GpuData.h"

#include "hardware/ToolOutputParsers.h"
#include "hardware/ToolRunner.h"

namespace quorix {
namespace {

// Tool runs complete on the user-interface thread, so plain continuations run there too. They name
// no context object: the probe has none of its own, and one that dies at shutdown (the application)
// would leave a still-pending probe's continuation pointing at a destroyed object.

// Any failure of a step leaves the fields as they were.
QFuture<AdapterFields> queryNvidia(const AdapterFields& fields)
{
    return runTool(QStringLiteral("nvidia-smi"), {QStringLiteral("--query-gpu=name,driver_version,memory.total"),
                                                  QStringLiteral("--format=csv,noheader,nounits")})
        .then([fields](const ToolOutput& out) { return readNvidiaSmi(fields, out.exitCode, out.standardOutput); })
        .onFailed([fields] { return fields; });
}

QFuture<AdapterFields> queryWmic(const AdapterFields& fields)
{
    return runTool(QStringLiteral("wmic"),
                   {QStringLiteral("path"), QStringLiteral("win32_videocontroller"), QStringLiteral("get"),
                    QStringLiteral("name,driverversion,adapterram"), QStringLiteral("/format:csv")})
        .then([fields](const ToolOutput& out) { return readWmic(fields, out.exitCode, out.standardOutput); })
        .onFailed([fields] { return fields; });
}

} // namespace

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
    // One tool after another: NVIDIA's own tool, wmic only when that told us no name, then the address.
    return queryNvidia(AdapterFields{})
        .then([](const AdapterFields& fields) {
            return fields.name == QStringLiteral("Unknown") ? queryWmic(fields) : QtFuture::makeReadyFuture(fields);
        })
        .unwrap()
        .then([](const AdapterFields& fields) {
            return fetchMac().then([fields](const QString& mac) {
                return GpuData(fields.name, fields.vendor, fields.driver, fields.memory, mac);
            });
        })
        .unwrap();
}

QFuture<QString> GpuData::fetchMac()
{
    return runTool(QStringLiteral("getmac"), {QStringLiteral("/fo"), QStringLiteral("csv"), QStringLiteral("/nh")})
        .then([](const ToolOutput& out) { return readGetmac(out.exitCode, out.standardOutput); })
        .onFailed([] { return QStringLiteral("Unknown"); });
}

} // namespace quorix
