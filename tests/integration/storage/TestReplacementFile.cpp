#include "storage/ReplacementFile.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace quorix;
using namespace quorix::test;

namespace {
// How a test's replacement ends.
enum class Finish { Commit, CloseOnly, LeaveOpen };
} // namespace

Q_DECLARE_METATYPE(Finish)

class TestReplacementFile : public QObject
{
    Q_OBJECT
private slots:
    // However a replacement ends, the folder afterwards holds the old file or the new one, whole, and
    // nothing else: no temporary file stays behind.
    void leavesTheOldFileOrTheNewOneAndNothingElse_data()
    {
        QTest::addColumn<bool>("folderInPlace");
        QTest::addColumn<Finish>("finish");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("committed") << false << Finish::Commit << true;
        QTest::newRow("closed, never committed") << false << Finish::CloseOnly << false;
        QTest::newRow("dropped while open") << false << Finish::LeaveOpen << false;
        QTest::newRow("a folder where the file should be") << true << Finish::Commit << false;
    }
    void leavesTheOldFileOrTheNewOneAndNothingElse()
    {
        QFETCH(bool, folderInPlace);
        QFETCH(Finish, finish);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("data.txt"));
        if (folderInPlace)
            QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        else
            QVERIFY(writeAll(target, "old"));
        const QByteArray text(100'000, 'n');
        {
            ReplacementFile file(target, QStringLiteral(".save-"));
            QString error;
            QVERIFY2(file.open(error), qPrintable(error));
            QVERIFY2(file.write(text, error), qPrintable(error));
            if (finish == Finish::CloseOnly)
                QVERIFY2(file.close(error), qPrintable(error));
            if (finish == Finish::Commit) {
                QCOMPARE(file.commit(error), replaced);
                QCOMPARE(error.isEmpty(), replaced);
            }
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("data.txt")});
        if (folderInPlace) {
            QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
            return;
        }
        QCOMPARE(readAll(target), replaced ? text : QByteArray("old"));
#ifdef Q_OS_UNIX
        if (replaced)
            QCOMPARE(QFile::permissions(target) & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
#endif
    }

    // Only names a replacement gives its temporary file count as leftovers: the infix and six letters
    // or digits, in the same case.
    void leftoversAreKnownByTheirName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("data.txt"));
        QVERIFY(writeAll(target, "kept"));
        const QStringList leftovers{QStringLiteral("data.txt.save-Ab3xY9"), QStringLiteral("data.txt.save-000000")};
        const QStringList others{
            QStringLiteral("data.txt.save-Ab3xY"),      QStringLiteral("data.txt.save-Ab3xY90"),
            QStringLiteral("data.txt.save-Ab-xY9"),     QStringLiteral("data.txt.SAVE-abc123"),
            QStringLiteral("DATA.TXT.save-abc123"),     QStringLiteral("other.txt.save-Ab3xY9"),
            QStringLiteral("data.txt.corrupt"),         QStringLiteral("data.txt.save-Ab3xY\u00e9"),
            QStringLiteral("data.txt.save-Ab3xY\u0669")};
        for (const QString& name : leftovers + others)
            QVERIFY(writeAll(dir.filePath(name), "x"));
        ReplacementFile::removeLeftovers(target, QStringLiteral(".save-"));
        for (const QString& name : leftovers)
            QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
        for (const QString& name : others)
            QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
        QCOMPARE(readAll(target), QByteArray("kept"));
    }
};

QTEST_GUILESS_MAIN(TestReplacementFile)
#include "TestReplacementFile.moc"
