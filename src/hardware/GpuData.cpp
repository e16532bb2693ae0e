#include "hardware/GpuData.h"

#include "hardware/AdapterListReaders.h"
#include "hardware/SystemSources.h"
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

// wmic, then the system's own list: it corrects wmic's memory figure for the same adapter, and names the
// adapter itself when wmic is missing, fails or lists only software adapters.
QFuture<AdapterFields> queryWmicAndSystem(const AdapterFields& fields)
{
    return runTool(QStringLiteral("wmic"),
                   {QStringLiteral("path"), QStringLiteral("win32_videocontroller"), QStringLiteral("get"),
                    QStringLiteral("name,driverversion,adapterram"), QStringLiteral("/format:csv")})
        .then([](const ToolOutput& out) { return readWmicAdapter(out.exitCode, out.standardOutput); })
        .onFailed([] { return std::optional<WmicAdapter>(); })
        .then([fields](const std::optional<WmicAdapter>& wmic) {
            return fetchDisplayAdapters().then([fields, wmic](const QList<platform::DisplayAdapter>& adapters) {
                if (wmic) {
                    const AdapterFields fromWmic = applyWmicAdapter(fields, *wmic);
                    if (fromWmic.name != fields.name)
                        return withSystemMemory(fromWmic, *wmic, adapters);
                    // A wmic answer without a name keeps its cells unless the system names an adapter.
                    return readDisplayAdapters(fromWmic, adapters);
                }
                return readDisplayAdapters(fields, adapters);
            });
        })
        .unwrap();
}

} // namespace

GpuData::GpuData(QString name, QString vendor, QString driver, QString memory, QString mac)
    : _name(std::move(name))
    , _vendor(std::move(vendor))
    , _driver(std::move(driver))
    , _memory(std::move(memory))
    , _mac(std::move(mac))
{
}

QFuture<GpuData> GpuData::fetch()
{
    // One source after another: NVIDIA's own tool; when that named no adapter, wmic and the system's list
    // of adapters; then the address.
    return queryNvidia(AdapterFields{})
        .then([](const AdapterFields& fields) {
            return fields.name == AdapterFields{}.name ? queryWmicAndSystem(fields) : QtFuture::makeReadyFuture(fields);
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
    // getmac's address stays the device code wherever it gives one; the system's adapter list stands in
    // where it is missing or its first adapter is disconnected.
    const QString unknown = QStringLiteral("Unknown");
    return runTool(QStringLiteral("getmac"), {QStringLiteral("/fo"), QStringLiteral("csv"), QStringLiteral("/nh")})
        .then([](const ToolOutput& out) { return readGetmac(out.exitCode, out.standardOutput); })
        .onFailed([unknown] { return unknown; })
        .then([unknown](const QString& mac) {
            if (mac != unknown)
                return QtFuture::makeReadyFuture(mac);
            return fetchNetworkAdapters().then(
                [](const QList<platform::NetworkAdapter>& adapters) { return readNetworkAdapters(adapters); });
        })
        .unwrap();
}

} // namespace quorix
