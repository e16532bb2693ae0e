#include "platform/FileReplace.h"

#include <QDir>

#include <windows.h>

namespace quorix::platform {

namespace {
std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString lastError()
{
    return qt_error_string(int(GetLastError()));
}
} // namespace

bool replaceFile(const QString& written, const QString& target, QString& error)
{
    const std::wstring from = nativePath(written);
    const std::wstring to = nativePath(target);
    // The content reaches the disk before the name does, so a power loss cannot leave the name on an
    // empty or partly written file.
    const HANDLE file = CreateFileW(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastError();
        return false;
    }
    const bool flushed = FlushFileBuffers(file);
    const DWORD flushError = GetLastError();
    CloseHandle(file);
    if (!flushed) {
        error = qt_error_string(int(flushError));
        return false;
    }
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = lastError();
        return false;
    }
    return true;
}

} // namespace quorix::platform
