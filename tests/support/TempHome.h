#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace quorix::test {

// A fresh per-user folder for one test: points HOME and XDG_CONFIG_HOME into a temporary folder
// and puts them back when it goes out of scope. (Windows takes its roaming folder from the shell,
// not from the environment, so there it only provides the folder.)
class TempHome final
{
    Q_DISABLE_COPY_MOVE(TempHome)
public:
    TempHome();
    ~TempHome();

    bool isValid() const { return _dir.isValid(); }
    QString path() const { return _dir.path(); }
    QString configHome() const { return _dir.path() + QStringLiteral("/config"); }

private:
    QTemporaryDir _dir;
    QByteArray _oldHome;
    QByteArray _oldConfigHome;
    bool _hadHome;
    bool _hadConfigHome;
};

} // namespace quorix::test
