#pragma once

#include "common/Notifier.h"

#include <QObject>

namespace quorix {

// What the tray shows and what its Start and Stop rows ask for, shared by the tray (which reads the
// values and sends the requests) and the dashboard (which writes the values and answers the requests).
inline const QString kStatusIdle = QStringLiteral("IDLE");
inline const QString kStatusMining = QStringLiteral("MINING");

StringNotifier& trayStatusNotifier();
DoubleNotifier& trayProfitNotifier();

// The tray's Start and Stop requests. The dashboard on screen connects to them with itself as the
// context and disconnects when it is disposed; with no dashboard, a request reaches nobody.
class TrayBridge final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayBridge)
public:
    static TrayBridge& instance();

    void requestStart() { emit startRequested(); }
    void requestEnd() { emit endRequested(); }

signals:
    void startRequested();
    void endRequested();

private:
    TrayBridge() = default;
};

} // namespace quorix
