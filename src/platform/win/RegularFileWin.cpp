/*
 * Reads a whole disk file into memory, up to a limit in bytes, and reports the outcome as a
 * status. Type and size are taken from the open handle, so they describe the very file that is
 * read. The size is tested before reading and again during it, since the sharing mode lets others
 * write meanwhile. Bytes are handed back only with the status Read.
 */
#include "platform/RegularFile.h"

#include <QDir>

#include <algorithm>

#include <windows.h>

namespace quorix::platform {

RegularFileRead readRegularFile(const QString& path, qint64 limit)
{
    RegularFileRead result;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Opening a pipe with no free instance fails at once rather than waiting; a folder does not open
    // without FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            result.status = RegularFileRead::Status::Missing;
        } else if (error == ERROR_PIPE_BUSY || error == ERROR_ACCESS_DENIED) {
            // A busy pipe, or a folder (which answers access denied).
            const DWORD attributes = ::GetFileAttributesW(name.c_str());
            const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
            // Access denied on anything but a folder is a failure; attributes that cannot be read
            // count as no folder.
            result.status = error == ERROR_PIPE_BUSY || folder ? RegularFileRead::Status::NotRegular
                                                               : RegularFileRead::Status::Failed;
            result.error = qt_error_string(static_cast<int>(error));
        } else {
            result.status = RegularFileRead::Status::Failed;
            result.error = qt_error_string(static_cast<int>(error));
        }
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        result.status = RegularFileRead::Status::NotRegular;
        ::CloseHandle(file);
        return result;
    }
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    result.size = (static_cast<qint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (result.size > limit) {
        result.status = RegularFileRead::Status::TooLarge;
        ::CloseHandle(file);
        return result;
    }
    result.bytes.reserve(static_cast<qsizetype>(result.size));
    char chunk[64 * 1024];
    for (;;) {
        // Up to one byte past the limit is asked for, which shows growth. With limit 10 and 10
        // bytes read, wanted is 1: if that byte arrives, the next round's wanted is 0 and the file
        // is too large; if none does, the file fits exactly.
        const qint64 wanted = std::min<qint64>(qint64(sizeof chunk), limit + 1 - result.bytes.size());
        if (wanted <= 0) {
            result.status = RegularFileRead::Status::TooLarge;
            result.bytes.clear();
            ::CloseHandle(file);
            return result;
        }
        DWORD got = 0;
        if (!::ReadFile(file, chunk, static_cast<DWORD>(wanted), &got, nullptr)) {
            result.status = RegularFileRead::Status::Failed;
            result.error = qt_error_string(static_cast<int>(::GetLastError()));
            result.bytes.clear();
            ::CloseHandle(file);
            return result;
        }
        if (got == 0)
            break;
        result.bytes.append(chunk, static_cast<qsizetype>(got));
    }
    ::CloseHandle(file);
    // The size field keeps the figure from before the reading, so it can differ from the byte
    // count.
    result.status = RegularFileRead::Status::Read;
    return result;
}

} // namespace quorix::platform
