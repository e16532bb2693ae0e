#include "common/JsonDepth.h"
#include "common/Money.h"
#include "common/Notifier.h"
#include "common/WebAddress.h"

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

    void jsonNesting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("deepest"); // the smallest limit the text passes
        QTest::newRow("flat") << QByteArray("1") << 0;
        QTest::newRow("arrays and objects count alike") << QByteArray("[{\"a\":[{}]}]") << 4;
        QTest::newRow("siblings do not add up") << QByteArray("[[],[],[[]]]") << 3;
        QTest::newRow("brackets in strings do not count") << QByteArray("[\"[[[{{{\"]") << 1;
        QTest::newRow("an escaped quote stays in the string") << QByteArray("[\"\\\"[[[\"]") << 1;
        QTest::newRow("an escaped backslash ends before the quote") << QByteArray("[\"\\\\\",[[]]]") << 3;
        QTest::newRow("unbalanced, as the parser will say") << QByteArray("[[[") << 3;
    }
    void jsonNesting()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, deepest);
        QVERIFY(jsonNestingWithin(text, deepest));
        if (deepest > 0)
            QVERIFY(!jsonNestingWithin(text, deepest - 1));
    }

    void webAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://api.example/malls" << true;
        QTest::newRow("http with a port") << "http://127.0.0.1:8080/x?y=1" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
        QTest::newRow("no host") << "http:///path" << false;
        QTest::newRow("relative") << "/static/a.png" << false;
        QTest::newRow("file") << "file:///etc/hosts" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://example.com/a" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not a URL") << "http://exa mple.com" << false;
    }
    void webAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(webAddress(text).has_value(), accepted);
        QCOMPARE(isWebAddress(QUrl(text, QUrl::StrictMode)), accepted);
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
