/*
 * Checks small text and value helpers: money formatting, cleaned display text, log escaping, JSON
 * nesting depth, web address acceptance and change notifiers. Except for the notifiers, each check
 * is a pair of slots. The one ending in _data fills a table, and Qt Test runs its partner once per
 * row, which reads the columns back by name and type. The log check swaps a sink that outlives a
 * single row, so it must put it back before it can fail.
 */
#include "common/DisplayText.h"
#include "common/JsonDepth.h"
#include "common/Log.h"
#include "common/Money.h"
#include "common/Notifier.h"
#include "common/WebAddress.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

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
        // 12.3456 lies past the midpoint 12.345, so two decimals give 12.35.
        QTest::newRow("rounds half up") << 12.3456 << "R$12.35";
        QTest::newRow("session profit") << 1.5 << "R$1.50";
        QTest::newRow("large") << 1234567.891 << "R$1234567.89";
        QTest::newRow("negative") << -2.0 << "R$-2.00";
        // Last stretch of the plain form: below 1e12 every digit is written out, cents included.
        QTest::newRow("just under a trillion") << 999999999999.99 << "R$999999999999.99";
        // Past what any account holds: compact, so it keeps an ordinary amount's width.
        QTest::newRow("a trillion") << 1e12 << "R$1.00e12";
        // The mantissa 1.797... rounds to 1.80, and the exponent is written without a plus sign.
        QTest::newRow("largest double") << 1.7976931348623157e308 << "R$1.80e308";
        // Size is judged without the sign, so a large loss turns compact too.
        QTest::newRow("large negative") << -2.5e15 << "R$-2.50e15";
        // A sum that overflowed, or no number at all, has no figure.
        QTest::newRow("the largest double twice") << 1e308 + 1e308 << "—";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "—";
        // Every ordering comparison with NaN is false, so a limit on size alone would not catch
        // it.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "—";
    }
    void money()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatMoney(value), text);
    }

    // Service text as the screens show it: bounded, without controls, and unable to reorder its
    // surroundings.
    void shownTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<bool>("manyLines");
        QTest::addColumn<QString>("shown");
        // First strong isolate and pop directional isolate: the pair that keeps the direction of
        // the text between them from affecting its neighbours.
        const QString fsi(QChar(0x2068));
        const QString pdi(QChar(0x2069));
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("plain stays as it is") << "alice" << 256 << false << "alice";
        // U+202E makes what follows run right to left, so a reader would see "adminexe.jpg".
        QTest::newRow("override removed") << QStringLiteral("admin\u202Egpj.exe") << 256 << false << "admingpj.exe";
        QTest::newRow("embeddings and isolates removed")
            << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069") << 256 << false << "abcdefgh";
        QTest::newRow("right-to-left isolated")
            << QStringLiteral("\u05D0\u05D1 12") << 256 << false << fsi + QStringLiteral("\u05D0\u05D1 12") + pdi;
        // Removing the override does not cancel the isolation: the Arabic letters left behind
        // still call for it.
        QTest::newRow("override before right-to-left")
            << QStringLiteral("\u202E\u0627\u0628") << 256 << false << fsi + QStringLiteral("\u0627\u0628") + pdi;
        QTest::newRow("controls removed")
            << QStringLiteral("a\u0000b\u0007c\u001Bd\u007Fe\u0085f") << 256 << false << "abcdef";
        // CR LF counts as one break and gives one space, not two.
        QTest::newRow("line breaks on one line")
            << QStringLiteral("a\r\nb\rc\nd\te\u2028f") << 256 << false << "a b c d e f";
        // Breaks of every kind here become a line feed, but the tab is still a space.
        QTest::newRow("line breaks kept in a message")
            << QStringLiteral("a\r\nb\rc\nd\te\u2029f") << 256 << true << "a\nb\nc\nd e\nf";
        QTest::newRow("exactly at the bound") << "abcde" << 5 << false << "abcde";
        // The ellipsis counts towards the bound: four characters and the ellipsis make five.
        QTest::newRow("one past the bound") << "abcdef" << 5 << false << "abcd" + ellipsis;
        // Eight characters come in and five remain. The control at the end must not bring on an
        // ellipsis either.
        QTest::newRow("removed characters do not count")
            << QStringLiteral("ab\u0001\u0001cde\u0001") << 5 << false << "abcde";
        // Seven UTF-16 units against a bound of 5: the ellipsis leaves room for four, but the
        // fourth is the first half of a pair, so the cut moves back to three.
        QTest::newRow("a surrogate pair is not split")
            << QStringLiteral("abc\U0001F600\U0001F600") << 5 << false << "abc" + ellipsis;
        QTest::newRow("3 million characters")
            << QString(3'000'000, u'x') << 2000 << true << QString(1999, u'x') + ellipsis;
    }
    void shownTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(bool, manyLines);
        // QTEST fetches the expected "shown" column itself, so it has no QFETCH above.
        QTEST(shownText(text, maxChars, manyLines ? TextLines::Many : TextLines::One), "shown");
    }

    // A log entry stays one line: nothing from outside can start a forged one.
    void logLinesEscapeControls_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("logged");
        // The body holds a backslash and an n, not a line feed. Such text passes unchanged, as
        // backslashes are not doubled.
        QTest::newRow("plain") << "[PROFIT] status: 200 body: {\"a\":\"\\n\"}"
                               << "[PROFIT] status: 200 body: {\"a\":\"\\n\"}";
        QTest::newRow("bare CR from a header") << "Location: /x\r[LOGIN] forged"
                                               << "Location: /x\\r[LOGIN] forged";
        QTest::newRow("CR LF and tab") << "a\r\nb\tc"
                                       << "a\\r\\nb\\tc";
        QTest::newRow("other controls") << QStringLiteral("a\u0000b\u001Bc\u007Fd\u0085")
                                        << "a\\u0000b\\u001bc\\u007fd\\u0085";
        QTest::newRow("separators and direction") << QStringLiteral("a\u2028b\u202Ec") << "a\\u2028b\\u202ec";
        QTest::newRow("text outside ASCII kept")
            << QStringLiteral("Usu\u00E1rio \u05D0") << QStringLiteral("Usu\u00E1rio \u05D0");
    }
    void logLinesEscapeControls()
    {
        QFETCH(QString, line);
        QFETCH(QString, logged);
        QStringList lines;
        setLogSinkForTesting([&lines](const QString& entry) { lines << entry; });
        logLine(line);
        // The sink refers to the local list, and a failing QCOMPARE returns at once, so the reset
        // has to come first.
        setLogSinkForTesting({});
        QCOMPARE(lines, QStringList{logged});
    }

    void jsonNesting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("deepest"); // the smallest limit the text passes
        QTest::newRow("flat") << QByteArray("1") << 0;
        // Four are open at the deepest point: array, object, array, object.
        QTest::newRow("arrays and objects count alike") << QByteArray("[{\"a\":[{}]}]") << 4;
        QTest::newRow("siblings do not add up") << QByteArray("[[],[],[[]]]") << 3;
        QTest::newRow("brackets in strings do not count") << QByteArray("[\"[[[{{{\"]") << 1;
        QTest::newRow("an escaped quote stays in the string") << QByteArray("[\"\\\"[[[\"]") << 1;
        // The string is one escaped backslash and ends at the next quote, so the two arrays after
        // it count: 1 + 2 = 3. Reading that quote as escaped would give 1.
        QTest::newRow("an escaped backslash ends before the quote") << QByteArray("[\"\\\\\",[[]]]") << 3;
        QTest::newRow("unbalanced, as the parser will say") << QByteArray("[[[") << 3;
    }
    void jsonNesting()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, deepest);
        // Passing at this limit and failing one below pins the exact depth. Depth 0 has no lower
        // limit to try.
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
        // StrictMode keeps QUrl from repairing malformed text before the check, and both functions
        // must give the same verdict.
        QCOMPARE(isWebAddress(QUrl(text, QUrl::StrictMode)), accepted);
    }

    // The listeners live in the same thread, so they run inside setValue, in the order they were
    // connected, and already read the new value.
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
        // Of three writes only the second differs from the value held: 0.0 equals the initial
        // value and the last repeats 12.3456.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(profit.value(), 12.3456);
    }
};

// Runs on a QCoreApplication, enough for signals and slots without a display.
QTEST_GUILESS_MAIN(TestCommon)
#include "TestCommon.moc"
