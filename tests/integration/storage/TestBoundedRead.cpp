/*
 * Checks readAtMost() on real files written to a temporary folder: how many bytes come back, that
 * they are the file's first ones, that no file error is left, and that the buffer stays in
 * proportion to them.
 */
#include "storage/BoundedRead.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorix;

class TestBoundedRead : public QObject
{
    Q_OBJECT
private slots:
    // A real file of each size against a bound that is not a multiple of the read's own chunks.
    void readsToTheEndOrOnePastTheBound_data()
    {
        // The expected size is the smaller of size and limit + 1. The extra byte tells a file that
        // just fits from one that is too large: 40,000 bytes give 40,000, while 200,007 give
        // 40,001.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("empty") << qint64(0) << qint64(40'000) << qint64(0);
        QTest::newRow("small") << qint64(300) << qint64(40'000) << qint64(300);
        QTest::newRow("the bound exactly") << qint64(40'000) << qint64(40'000) << qint64(40'000);
        QTest::newRow("one past the bound") << qint64(40'001) << qint64(40'000) << qint64(40'001);
        QTest::newRow("far past the bound") << qint64(200'007) << qint64(40'000) << qint64(40'001);
        QTest::newRow("no bytes allowed") << qint64(10) << qint64(0) << qint64(1);
    }
    void readsToTheEndOrOnePastTheBound()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(qint64, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The letters repeat every 23 bytes, which divides no power of two, so a block of such a
        // size that was skipped or read twice would show in the comparison.
        QByteArray content(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            content[i] = char('a' + i % 23);
        QFile file(dir.filePath(QStringLiteral("data")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == size);
        file.close();

        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray read = readAtMost(file, limit);
        QCOMPARE(read.size(), expected);
        QCOMPARE(read, content.left(expected));
        QCOMPARE(file.error(), QFileDevice::NoError);
        QVERIFY(read.capacity() < expected + 64 * 1024); // grown with what came, not set aside up front
    }
};

QTEST_GUILESS_MAIN(TestBoundedRead)
#include "TestBoundedRead.moc"
