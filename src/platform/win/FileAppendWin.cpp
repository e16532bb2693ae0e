#include "platform/FileAppend.h"

#include <QDir>

#include <windows.h>

namespace quorix::platform {

bool appendDurably(const QString& path, const QByteArray& bytes, QString& error)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // FILE_APPEND_DATA alone: every write lands at the end, whatever else has the file open.
    HANDLE file = ::CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = qt_error_string(static_cast<int>(::GetLastError()));
        return false;
    }
    // Only a file on a disk is appended to (not a pipe or a device a link leads to).
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        error = QStringLiteral("not a regular file");
        return false;
    }
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    DWORD failure = 0;
    while (left > 0) {
        const DWORD chunk = static_cast<DWORD>(qMin<qsizetype>(left, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(file, next, chunk, &written, nullptr)) {
            failure = ::GetLastError();
            break;
        }
        next += written;
        left -= written;
    }
    if (failure == 0 && !::FlushFileBuffers(file))
        failure = ::GetLastError();
    ::CloseHandle(file);
    if (failure != 0) {
        error = qt_error_string(static_cast<int>(failure));
        return false;
    }
    return true;
}

} // namespace quorix::platform
