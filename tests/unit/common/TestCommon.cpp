#include "common/Money.h"
#include "common/Notifier.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorix;

class TestCommon : public QObject
{
    Q_OBJECT
private slots:
    void money_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "R$0.00";
        QTest::newRow("no thousands separator") << 1234.5 << "R$1234.50";
        QTest::newRow("rounds half up") << 12.3456 << "R$12.35";
        QTest::newRow("session profit") << 1.5 << "R$1.50";
        QTest::newRow("large") << 1234567.891 << "R$1234567.89";
        QTest::newRow("negative") << -2.0 << "R$-2.00";
    }
    void money()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatMoney(value), text);
    }

    void notifiersCallListenersInOrderOnlyOnChange()
    {
        StringNotifier status(QStringLiteral("IDLE"));
        QStringList calls;
        QObject first, second;
        connect(&status, &StringNotifier::changed, &first, [&] { calls << "first:" + status.value(); });
        connect(&status, &StringNotifier::changed, &second, [&] { calls << "second:" + status.value(); });
        status.setValue(QStringLiteral("IDLE"));
        QVERIFY(calls.isEmpty());
        status.setValue(QStringLiteral("MINING"));
        QCOMPARE(calls, (QStringList{"first:MINING", "second:MINING"}));

        DoubleNotifier profit(0.0);
        QSignalSpy spy(&profit, &DoubleNotifier::changed);
        profit.setValue(0.0);
        profit.setValue(12.3456);
        profit.setValue(12.3456);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(profit.value(), 12.3456);
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "TestCommon.moc"
