/*
 * Takes fresh readings of this process's own memory and descriptors from procfs and glibc, keeping
 * no state between calls; each function returns -1 when its source is missing.
 */
#include "ProcessFigures.h"

#include <QByteArray>
#include <QFile>

#include <dirent.h>
#include <malloc.h>

namespace quorix::soak {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line "VmRSS:   5120 kB" gives 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 heapInUseKiB()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    // Blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so both are
    // added.
    return static_cast<qint64>((info.uordblks + info.hblkhd) / 1024);
#else
    return -1;
#endif
}

int openDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count - 1; // the descriptor of the listing itself
}

} // namespace quorix::soak
