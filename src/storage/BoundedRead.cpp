/*
 * Drains a device into a byte array through a fixed 16 KB stack chunk.
 */
#include "storage/BoundedRead.h"

#include <QIODevice>

#include <array>

namespace quorix {

QByteArray readAtMost(QIODevice& device, qint64 limit)
{
    QByteArray bytes;
    std::array<char, 16 * 1024> chunk{};
    while (bytes.size() <= limit) {
        // With limit 10 and 10 bytes held, this asks for 1 more, never past limit + 1.
        const qint64 wanted = qMin<qint64>(qint64(chunk.size()), limit + 1 - bytes.size());
        const qint64 got = device.read(chunk.data(), wanted);
        // An error (-1) also stops here, keeping the earlier bytes.
        if (got <= 0)
            break;
        bytes.append(chunk.data(), got);
    }
    return bytes;
}

} // namespace quorix
