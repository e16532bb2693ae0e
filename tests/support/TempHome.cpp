#include "support/TempHome.h"

#include <QDir>

namespace quorix::test {

namespace {
void restore(const char* name, bool had, const QByteArray& value)
{
    if (had)
        qputenv(name, value);
    else
        qunsetenv(name);
}
} // namespace

TempHome::TempHome()
    : m_oldHome(qgetenv("HOME"))
    , m_oldConfigHome(qgetenv("XDG_CONFIG_HOME"))
    , m_hadHome(qEnvironmentVariableIsSet("HOME"))
    , m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    if (!m_dir.isValid())
        return;
    QDir().mkpath(configHome());
    qputenv("HOME", QFile::encodeName(path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
}

TempHome::~TempHome()
{
    restore("HOME", m_hadHome, m_oldHome);
    restore("XDG_CONFIG_HOME", m_hadConfigHome, m_oldConfigHome);
}

} // namespace quorix::test
