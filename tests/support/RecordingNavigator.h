#pragma once

#include "common/Navigator.h"

#include <QList>
#include <QStringList>

namespace quorix::test {

// The mounted navigator of a test: records route replacements and dialogs instead of showing them.
class RecordingNavigator final : public Navigator
{
public:
    using Navigator::Navigator;
    void replaceRoute(const QString& route) override;
    QString currentRoute() const override { return m_route; }
    void showDialog(const DialogSpec& dialog) override;

    QStringList routes;
    QList<DialogSpec> dialogs;

private:
    QString m_route = kRouteDashboard;
};

} // namespace quorix::test
