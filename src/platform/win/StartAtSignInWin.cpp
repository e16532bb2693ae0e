#include "platform/Presence.h"

#include <QCoreApplication>
#include <QDir>
#include <QtGlobal>

#include <windows.h>

namespace quorix::platform {
namespace {

const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Windows' own start-up list (Settings, Task Manager) records that the owner switched an entry
// off; the Run value itself stays.
const wchar_t* const approvedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t* const valueName = L"Quorix";

QString systemMessage(LSTATUS status)
{
    return QStringLiteral("error %1: %2").arg(status).arg(qt_error_string(int(status)));
}

// The Run value as the installer writes it: the program's path in quotes, then --background.
std::wstring runCommand()
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    const QString command = QChar(u'"') + program + QStringLiteral("\" --background");
    return command.toStdWString();
}

bool switchedOffInStartupList()
{
    BYTE data[12] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, approvedKey, valueName, RRF_RT_REG_BINARY, nullptr, data, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return false;
    // The first byte is even (2, 6) when on and odd (3) when switched off.
    return (data[0] & 1) != 0;
}

} // namespace

bool isStartAtSignInEnabled()
{
    DWORD size = 0;
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, runKey, valueName,
                                        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &size);
    // An empty value (one terminating null) starts nothing.
    if (status != ERROR_SUCCESS || size <= sizeof(wchar_t))
        return false;
    return !switchedOffInStartupList();
}

bool setStartAtSignIn(bool enabled, QString* error)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, runKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        if (error)
            *error = QStringLiteral("The start-up key cannot be opened (%1)").arg(systemMessage(status));
        return false;
    }
    if (enabled) {
        const std::wstring command = runCommand();
        status = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                DWORD((command.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key, valueName);
        if (status == ERROR_FILE_NOT_FOUND)
            status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        if (error)
            *error = QStringLiteral("The start-up value cannot be %1 (%2)")
                         .arg(enabled ? QStringLiteral("written") : QStringLiteral("removed"), systemMessage(status));
        return false;
    }
    // Turning it on here overrides an earlier "off" in Windows' start-up list; turning it off leaves
    // nothing of it behind.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, approvedKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, valueName);
        RegCloseKey(key);
    }
    return true;
}

} // namespace quorix::platform
