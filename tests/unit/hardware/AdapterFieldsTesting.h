#pragma once

#include "hardware/ToolOutputParsers.h"

#include <QTest>

// What the hardware unit tests share to compare the probe's four adapter texts.

Q_DECLARE_METATYPE(quorix::AdapterFields)

namespace quorix {
inline char* toString(const AdapterFields& f)
{
    return QTest::toString(QStringLiteral("{%1 | %2 | %3 | %4}").arg(f.name, f.vendor, f.driver, f.memory));
}

namespace test {
inline AdapterFields fields(const QString& name, const QString& vendor, const QString& driver, const QString& memory)
{
    return AdapterFields{name, vendor, driver, memory};
}
} // namespace test
} // namespace quorix
