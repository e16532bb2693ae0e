/*
 * Passes names through cleanFolderName and compares the results. The rows fix the order of its
 * steps: trailing dots and white space go before the cut to 255 UTF-16 units, and the cut is
 * followed by a second tidying of the new end.
 */
#include "platform/UserFolder.h"

#include <QTest>

using namespace quorix;

class TestCleanFolderName : public QObject
{
    Q_OBJECT
private slots:
    void cleanFolderName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("plain") << "Quorix"
                               << "Quorix";
        // Nine different characters, each replaced by one underscore, so the length stays the
        // same.
        QTest::newRow("every forbidden character") << "a<b>c:d\"e/f\\g|h?i*j"
                                                   << "a_b_c_d_e_f_g_h_i_j";
        QTest::newRow("trailing dots and spaces") << "Quorix Ltd. . \t"
                                                  << "Quorix Ltd";
        QTest::newRow("leading space kept") << "  Quorix"
                                            << "  Quorix";
        QTest::newRow("inner dots kept") << "Q.uo rix"
                                         << "Q.uo rix";
        // The result can be empty, and callers must be ready for that.
        QTest::newRow("only dots") << "..."
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("forbidden at the end is replaced, not removed") << "Quorix?"
                                                                       << "Quorix_";
        QTest::newRow("non-ASCII kept") << "Qu\u00f6rix \u96fb\u8166"
                                        << "Qu\u00f6rix \u96fb\u8166";
        QTest::newRow("long name cut") << QString(300, u'a') << QString(255, u'a');
        QTest::newRow("exactly 255") << QString(255, u'b') << QString(255, u'b');
        // Cutting first would give the same text here only if the dots were stripped too.
        QTest::newRow("trailing dots removed before the cut")
            << QString(255, u'c') + QString(10, u'.') << QString(255, u'c');
        // Cutting 256 units to 255 leaves a space at the end, which goes too: 254 remain.
        QTest::newRow("cut exposes a space") << QString(254, u'd') + QStringLiteral(" e") << QString(254, u'd');
        // The emoji takes units 255 and 256, so both are dropped.
        QTest::newRow("cut never splits a surrogate pair")
            << QString(254, u'e') + QStringLiteral("\U0001F600") << QString(254, u'e');
    }
    void cleanFolderName()
    {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(platform::cleanFolderName(name), cleaned);
    }
};

QTEST_GUILESS_MAIN(TestCleanFolderName)
#include "TestCleanFolderName.moc"
