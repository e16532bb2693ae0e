#pragma once

#include <QFuture>
#include <QString>

namespace quorix {

// What the probe learnt of the graphics adapter and the network address; never changes once made.
class GpuData final
{
public:
    GpuData(QString name, QString vendor, QString driver, QString memory, QString mac);

    const QString& name() const { return _name; }
    const QString& vendor() const { return _vendor; }
    const QString& driver() const { return _driver; }
    const QString& memory() const { return _memory; }
    const QString& mac() const { return _mac; }

    bool operator==(const GpuData&) const = default;

    // Runs "nvidia-smi", then "wmic" and reads the system's adapter list when needed, then fetchMac();
    // never fails.
    static QFuture<GpuData> fetch();
    // Runs "getmac", and reads the system's network adapters when it gives no address; "Unknown" when
    // neither does; never fails.
    static QFuture<QString> fetchMac();

private:
    QString _name;
    QString _vendor;
    QString _driver;
    QString _memory;
    QString _mac;
};

} // namespace quorix
