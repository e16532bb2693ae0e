/*
 * Saves HOME and XDG_CONFIG_HOME, points both into a temporary folder for the object's lifetime
 * and puts the saved values back on destruction.
 */
#include "support/TempHome.h"

#include <QDir>

namespace quorix::test {

namespace {
void restore(const char* name, bool had, const QByteArray& value)
{
    // A variable that was not set is removed again, because an empty value is still a set one.
    if (had)
        qputenv(name, value);
    else
        qunsetenv(name);
}
} // namespace

TempHome::TempHome()
    : _oldHome(qgetenv("HOME"))
    , _oldConfigHome(qgetenv("XDG_CONFIG_HOME"))
    , _hadHome(qEnvironmentVariableIsSet("HOME"))
    , _hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    if (!_dir.isValid())
        return;
    QDir().mkpath(configHome());
    qputenv("HOME", QFile::encodeName(path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
}

TempHome::~TempHome()
{
    restore("HOME", _hadHome, _oldHome);
    restore("XDG_CONFIG_HOME", _hadConfigHome, _oldConfigHome);
}

} // namespace quorix::test
