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

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfigHome;
    bool m_hadHome;
    bool m_hadConfigHome;
};

} // namespace quorix::test
