#include "common/Json.h"
#include "storage/PreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace quorix;

class TestStoreCrash : public QObject
{
    Q_OBJECT
private slots:
    void killedWriterLeavesAWholeFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("random seed %u", seed);

        qint64 lastRound = -1;
        for (int kill = 0; kill < 40; ++kill) {
            QProcess writer;
            writer.start(QStringLiteral(QUORIX_STORE_WRITER), {path});
            QVERIFY(writer.waitForStarted());
            QVERIFY(writer.waitForReadyRead(10000));
            QCOMPARE(writer.readLine().trimmed(), QByteArray("ready"));
            QThread::usleep(random.bounded(20000));
            writer.kill(); // SIGKILL, or TerminateProcess on Windows: no clean-up of any kind
            QVERIFY(writer.waitForFinished());
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const Json onDisk = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
            QVERIFY2(onDisk.is_object(), "the file is not a whole JSON object after a kill");

            // Each round writes the payload and then the round number: they agree or the payload leads by one.
            PreferencesStore store(path);
            const std::optional<qint64> round = store.getInt(QStringLiteral("round"));
            const std::optional<QString> payload = store.getString(QStringLiteral("payload"));
            QVERIFY(round && payload);
            const qint64 payloadRound = payload->section(u':', 0, 0).toLongLong();
            QVERIFY(payloadRound == *round || payloadRound == *round + 1);
            QCOMPARE(payload->size(), payload->section(u':', 0, 0).size() + 1 + 100 + payloadRound % 4000);
            lastRound = qMax(lastRound, *round);
        }
        qInfo("last round seen: %lld", lastRound);
        // No temporary files are left to pile up beside the store.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("preferences.json")});
    }
};

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "TestStoreCrash.moc"
