#include "platform/FreeMemory.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

using namespace quorix;

class TestFreeMemory : public QObject
{
    Q_OBJECT

#if defined(__GLIBC__)
    static qint64 residentKiB()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024 : -1;
    }
#endif

private slots:
    // A burst of small allocations, freed: the C library keeps the pages resident until asked.
    void freedMemoryGoesBackToTheSystem()
    {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
        QSKIP("measured on glibc's own allocator only");
#else
        constexpr int kBlocks = 200'000; // 64 bytes each, all inside the heap, about 16 MB with their headers
        std::vector<void*> blocks(kBlocks);
        for (void*& block : blocks) {
            block = std::malloc(64);
            std::memset(block, 1, 64);
        }
        void* pin = std::malloc(64); // the top of the heap stays in use: only pages inside it can go back
        std::memset(pin, 1, 64);
        for (void* block : blocks)
            std::free(block);

        const qint64 before = residentKiB();
        platform::releaseFreeMemory();
        const qint64 after = residentKiB();
        std::free(pin);
        QVERIFY(before > 0 && after > 0);
        QVERIFY2(before - after > 8 * 1024, qPrintable(QStringLiteral("resident %1 KiB before, %2 KiB after").arg(before).arg(after)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestFreeMemory)
#include "TestFreeMemory.moc"
