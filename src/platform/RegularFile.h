#pragma once

#include <QByteArray>
#include <QString>

namespace quorix::platform {

// What readRegularFile found at a path.
struct RegularFileRead
{
    enum class Status {
        Missing,    // nothing by that name
        Read,       // a regular file, read whole into `bytes`
        TooLarge,   // a regular file of more than the limit: nothing read
        NotRegular, // a FIFO, a device, a folder, a socket, or a link to one: nothing read
        Failed,     // it could not be opened or read: `error` says why
    };
    Status status = Status::Missing;
    QByteArray bytes;
    qint64 size = 0; // the file's size when it was opened (Read and TooLarge)
    QString error;
};

// Reads `path` only when it is a regular file (through links), never waiting on what stands there:
// the file is opened without blocking (a FIFO without a writer, a device) and checked through the
// opened handle itself, so nothing swapped in between a check and the read is read.
// Unix: stat (nothing but a regular file is opened), open(O_NONBLOCK), then fstat (the same file).
// Windows: CreateFileW, then GetFileType and the handle's attributes.
RegularFileRead readRegularFile(const QString& path, qint64 limit);

} // namespace quorix::platform
