// The three tools' outputs. The first byte picks the exit code (0 most of the time), the rest is the
// tool's standard output as the probe decodes it. The readers never throw and never invent values.
#include "FuzzSupport.h"

#include "hardware/ToolOutputParsers.h"

#include <cstdint>

using namespace quorix;
using quorix::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int exitCode = data[0] < 200 ? 0 : int(data[0]) - 200;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const QString& output : {QString::fromLocal8Bit(bytes), QString::fromLatin1(bytes)}) {
        const AdapterFields defaults;
        const AdapterFields fromSmi = readNvidiaSmi(defaults, exitCode, output);
        const std::optional<WmicAdapter> adapter = readWmicAdapter(exitCode, output);
        const AdapterFields fromWmic = readWmic(fromSmi, exitCode, output);
        check(fromWmic == (adapter ? applyWmicAdapter(fromSmi, *adapter) : fromSmi));
        if (exitCode != 0) {
            check(fromSmi == defaults && !adapter && fromWmic == fromSmi);
            check(readGetmac(exitCode, output) == QStringLiteral("Unknown"));
        }
        // The adapter wmic gives is never a software renderer or a virtual display.
        if (adapter && adapter->name)
            check(!isSoftwareAdapterName(*adapter->name));
        // Empty cells keep the field's earlier value: no field ever turns blank.
        for (const AdapterFields& fields : {fromSmi, fromWmic}) {
            check(!fields.name.isEmpty() && !fields.vendor.isEmpty());
            check(!fields.driver.isEmpty() && !fields.memory.isEmpty());
        }
        const QString mac = readGetmac(exitCode, output);
        check(!mac.isEmpty());
        check(!mac.contains(QLatin1Char('"')) && !mac.contains(QLatin1Char('\n')));
        (void)vendorFromName(output, QStringLiteral("Unknown"));
    }
    return 0;
}
