#include "platform/unix/PciIds.h"

#include "common/Limits.h"

#include <QIODevice>

namespace quorix::platform {
namespace {

// The list is about 1.3 MB today; anything far beyond that is not a PCI ID list.
constexpr qint64 maxListBytes = limits::kPciIdsBytes;
constexpr qint64 maxLineBytes = limits::kPciIdsLineBytes;

// "10de  NVIDIA Corporation" or, after the indent, "2504  GA106 [GeForce RTX 3060 Lite Hash Rate]".
bool readEntry(QByteArrayView line, quint16& id, QString& name)
{
    if (line.size() < 6 || line.at(4) != ' ')
        return false;
    bool ok = false;
    id = line.first(4).toUShort(&ok, 16);
    if (!ok)
        return false;
    name = QString::fromUtf8(line.sliced(4)).trimmed();
    return true;
}

} // namespace

QStringList pciIdListPaths(const QString& root)
{
    const QString base = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
    return {base + QStringLiteral("/usr/share/misc/pci.ids"), base + QStringLiteral("/usr/share/hwdata/pci.ids"),
            base + QStringLiteral("/usr/share/pci.ids")};
}

PciNames lookupPciNames(QIODevice& list, quint16 vendorId, quint16 deviceId)
{
    PciNames names;
    bool inVendor = false;
    qint64 consumed = 0;
    while (consumed < maxListBytes && !list.atEnd()) {
        QByteArray line = list.readLine(maxLineBytes);
        if (line.isEmpty())
            break;
        consumed += line.size();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        quint16 id = 0;
        QString name;
        if (line.startsWith('\t')) {
            // Devices are indented by one tab, their subsystems by two.
            if (inVendor && !line.startsWith("\t\t") && readEntry(QByteArrayView(line).sliced(1), id, name) &&
                id == deviceId) {
                names.device = name;
                break;
            }
            continue;
        }
        // A vendor line, or the device classes ("C 03  Display controller") that close the vendor part.
        if (inVendor || line.startsWith("C "))
            break;
        if (readEntry(line, id, name) && id == vendorId) {
            names.vendor = name;
            inVendor = true;
        }
    }
    return names;
}

} // namespace quorix::platform
