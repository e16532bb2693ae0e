/*
 * Turns the exit codes and printed text of nvidia-smi, wmic and getmac into adapter fields and a
 * network address. The functions share no changing state: the adapter readers copy the fields they
 * are given and overwrite only what the output has a usable value for, so a failed tool leaves
 * earlier answers standing. wmic is read in two steps, readWmicAdapter() choosing a row and
 * applyWmicAdapter() laying it over the fields, which lets GpuData.cpp hand the raw memory cell to
 * withSystemMemory() as well.
 */
#include "hardware/ToolOutputParsers.h"

#include "common/AsciiText.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace quorix {
namespace {

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The text before the first line break; a lone carriage return ends a line as well.
QString firstLine(const QString& text)
{
    const auto end = std::find_if(text.begin(), text.end(), isLineBreak);
    return text.first(end - text.begin());
}

// Empty text still gives one empty piece, so callers check the count or the content before using a
// cell.
QStringList trimmedPieces(const QString& line)
{
    QStringList pieces = line.split(QLatin1Char(','));
    for (QString& piece : pieces)
        piece = piece.trimmed();
    return pieces;
}

// nvidia-smi prints "[N/A]" or "[Not Supported]" where it has no figure; only a number makes a memory text.
bool isDecimalNumber(QStringView text)
{
    const qsizetype whole = ascii::runLength(text, 0, ascii::isDigit);
    if (whole == 0)
        return false;
    // The dot counts only with a digit after it: "1.5" is consumed whole, while for "8." the end
    // stays at 1, before the dot.
    qsizetype end = whole;
    if (end < text.size() && text[end] == u'.') {
        if (const qsizetype fraction = ascii::runLength(text, end + 1, ascii::isDigit); fraction > 0)
            end += 1 + fraction;
    }
    return ascii::endsAt(text, end);
}

// An empty cell means the tool had no value: the field keeps what it had instead of turning blank.
void takeIfPresent(QString& field, const QString& value)
{
    if (!value.isEmpty())
        field = value;
}

} // namespace

AdapterFields readNvidiaSmi(const AdapterFields& current, int exitCode, const QString& output)
{
    AdapterFields fields = current;
    if (exitCode != 0)
        return fields;
    // Trimming comes first: a leading line break would otherwise make the first line empty.
    const QStringList pieces = trimmedPieces(firstLine(output.trimmed()));
    // A message in place of the data, having fewer than two commas, changes nothing; the name then
    // stays at its default, which sends GpuData::fetch() on to wmic.
    if (pieces.size() < 3)
        return fields;
    takeIfPresent(fields.name, pieces.at(0));
    takeIfPresent(fields.driver, pieces.at(1));
    if (isDecimalNumber(pieces.at(2)))
        fields.memory = pieces.at(2) + QStringLiteral(" MB");
    fields.vendor = QStringLiteral("NVIDIA");
    return fields;
}

std::optional<WmicAdapter> readWmicAdapter(int exitCode, const QString& output)
{
    if (exitCode != 0)
        return std::nullopt;
    // wmic ends its lines with CR CR LF when its output is a pipe: every kind of line end counts, and
    // blank lines are dropped.
    QStringList lines = ascii::splitWhere(output, isLineBreak);
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    if (lines.size() < 2)
        return std::nullopt;

    // Cells are found through the header, not the order of the query: with
    // "Node,AdapterRAM,DriverVersion,Name" the name is at index 3. Lower case makes the lookups
    // below independent of the header's spelling.
    QStringList header = trimmedPieces(lines.at(0));
    for (QString& column : header)
        column = column.toLower();
    const qsizetype nameColumn = header.indexOf(QStringLiteral("name"));
    // The basic display driver or a remote-desktop adapter may come before the card.
    for (qsizetype line = 1; line < lines.size(); ++line) {
        const QStringList values = trimmedPieces(lines.at(line));
        const auto valueOf = [&](const QString& column) -> std::optional<QString> {
            // A missing column or a short row gives nullopt; a cell that is there but blank gives
            // an empty text, which takeIfPresent() later ignores.
            const qsizetype at = header.indexOf(column);
            if (at < 0 || at >= values.size())
                return std::nullopt;
            return values.at(at);
        };
        // A row whose name cell is missing cannot be judged, so it is accepted like a real
        // adapter.
        if (nameColumn >= 0 && nameColumn < values.size() && isSoftwareAdapterName(values.at(nameColumn)))
            continue;
        return WmicAdapter{valueOf(QStringLiteral("name")), valueOf(QStringLiteral("driverversion")),
                           valueOf(QStringLiteral("adapterram"))};
    }
    return std::nullopt;
}

AdapterFields applyWmicAdapter(const AdapterFields& current, const WmicAdapter& adapter)
{
    AdapterFields fields = current;
    if (adapter.name)
        takeIfPresent(fields.name, *adapter.name);
    if (adapter.driverVersion)
        takeIfPresent(fields.driver, *adapter.driverVersion);
    if (adapter.adapterRam) {
        if (const auto bytes = adapterRamBytes(*adapter.adapterRam))
            fields.memory = gigabytesText(*bytes);
    }
    // Must follow the name's update, since the vendor is read from the merged name; a name without
    // a known vendor keeps the earlier one.
    fields.vendor = vendorFromName(fields.name, fields.vendor);
    return fields;
}

AdapterFields readWmic(const AdapterFields& current, int exitCode, const QString& output)
{
    const auto adapter = readWmicAdapter(exitCode, output);
    return adapter ? applyWmicAdapter(current, *adapter) : current;
}

QString readGetmac(int exitCode, const QString& output)
{
    const QString unknown = QStringLiteral("Unknown");
    if (exitCode != 0)
        return unknown;
    QString address = firstLine(output.trimmed()).section(QLatin1Char(','), 0, 0);
    address.remove(QLatin1Char('"'));
    address = address.trimmed();
    // "Unknown" is also the signal on which fetchMac() turns to the system's adapter list.
    if (address.isEmpty() || address == QStringLiteral("N/A"))
        return unknown;
    return address;
}

QString vendorFromName(const QString& name, const QString& current)
{
    const QString lower = name.toLower();
    if (lower.contains(QStringLiteral("nvidia")))
        return QStringLiteral("NVIDIA");
    if (lower.contains(QStringLiteral("amd")) || lower.contains(QStringLiteral("radeon")))
        return QStringLiteral("AMD");
    if (lower.contains(QStringLiteral("intel")))
        return QStringLiteral("Intel");
    return current;
}

bool isSoftwareAdapterName(const QString& name)
{
    // Markers must be written in lower case, because they are searched for anywhere in the
    // lower-cased name.
    static const QStringList markers{QStringLiteral("microsoft basic display"),
                                     QStringLiteral("microsoft basic render"),
                                     QStringLiteral("microsoft remote display"),
                                     QStringLiteral("microsoft hyper-v video"),
                                     QStringLiteral("remote desktop"),
                                     QStringLiteral("rdpdd"),
                                     QStringLiteral("mirror driver"),
                                     QStringLiteral("virtual display"),
                                     QStringLiteral("indirect display"),
                                     QStringLiteral("iddsampledriver"),
                                     QStringLiteral("spacedesk")};
    const QString lower = name.toLower();
    return std::any_of(markers.begin(), markers.end(), [&](const QString& marker) { return lower.contains(marker); });
}

QString gigabytesText(quint64 bytes)
{
    // Divides by 1024 three times: 1,610,612,736 bytes give "1.5 GB", and wmic's ceiling of
    // 4,294,967,295 rounds to "4.0 GB".
    const double gib = static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0;
    return QString::number(gib, 'f', 1) + QStringLiteral(" GB");
}

std::optional<quint64> adapterRamBytes(const QString& cell)
{
    // Anything but a positive decimal integer ("12GB", "-1", "0x40000000", beyond 64 bits) is no figure.
    bool ok = false;
    const qlonglong bytes = cell.toLongLong(&ok, 10);
    // Zero is refused too, so the memory keeps its earlier text instead of reading "0.0 GB".
    if (!ok || bytes <= 0)
        return std::nullopt;
    return static_cast<quint64>(bytes);
}

} // namespace quorix
