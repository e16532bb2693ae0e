#pragma once

#include <QFuture>
#include <QString>

namespace quorix {

// What the probe learnt of the graphics adapter and the network address; never changes once made.
class GpuData final
{
public:
    GpuData(QString name, QString vendor, QString driver, QString memory, QString mac);

    const QString& name() const { return m_name; }
    const QString& vendor() const { return m_vendor; }
    const QString& driver() const { return m_driver; }
    const QString& memory() const { return m_memory; }
    const QString& mac() const { return m_mac; }

    bool operator==(const GpuData&) const = default;

    // Runs "nvidia-smi", then "wmic" and reads the system's adapter list when needed, then fetchMac();
    // never fails.
    static QFuture<GpuData> fetch();
    // Runs "getmac", and reads the system's network adapters when it gives no address; "Unknown" when
    // neither does; never fails.
    static QFuture<QString> fetchMac();

private:
    QString m_name;
    QString m_vendor;
    QString m_driver;
    QString m_memory;
    QString m_mac;
};

} // namespace quorix
