#include "common/BuildSettings.h"
#include "common/Json.h"
#include "common/Limits.h"
#include "platform/UserFolder.h"
#include "storage/PreferencesStore.h"
#include "support/FileBytes.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace quorix;
using namespace quorix::test;

namespace {
// A token as an earlier version left it in the file; compared, never printed.
const QByteArray secret = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl";

Json parseFile(const QString& path)
{
    const QByteArray bytes = readAll(path);
    return Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
}

// Every message the store writes while it is alive, rather than on the test's output.
class CapturedMessages final
{
    Q_DISABLE_COPY_MOVE(CapturedMessages)
public:
    CapturedMessages() { _previous = qInstallMessageHandler(&CapturedMessages::capture); }
    ~CapturedMessages()
    {
        qInstallMessageHandler(_previous);
        _messages.clear();
    }
    static const QStringList& messages() { return _messages; }

private:
    static void capture(QtMsgType, const QMessageLogContext&, const QString& message) { _messages << message; }

    static inline QStringList _messages;
    QtMessageHandler _previous = nullptr;
};

#ifdef Q_OS_UNIX
mode_t fileMode(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}
#endif
} // namespace

class TestPreferencesStore : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(_dir.isValid());
        _path = _dir.filePath(QStringLiteral("prefs-%1.json").arg(++_count));
    }

    void valuesSurviveAReopenAsJsonLiterals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("true") << "bool" << QVariant(true);
        QTest::newRow("false") << "bool" << QVariant(false);
        QTest::newRow("zero") << "int" << QVariant(qint64(0));
        QTest::newRow("negative") << "int" << QVariant(qint64(-42));
        QTest::newRow("largest") << "int" << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest") << "int" << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("plain text") << "text" << QVariant(QStringLiteral("alice"));
        QTest::newRow("empty text") << "text" << QVariant(QString());
        QTest::newRow("non-ASCII") << "text" << QVariant(QStringLiteral("Jo\u00e3o \u4e2d\u6587 \U0001F600"));
        QTest::newRow("JSON specials") << "text" << QVariant(QStringLiteral("a\"b\\c\n\td\u0001"));
    }
    void valuesSurviveAReopenAsJsonLiterals()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        const QString key = QStringLiteral("some_key");
        {
            PreferencesStore store(_path);
            bool written = false;
            if (kind == u"bool")
                written = store.setBool(key, value.toBool());
            else if (kind == u"int")
                written = store.setInt(key, value.toLongLong());
            else
                written = store.setString(key, value.toString());
            QVERIFY(written);
        }
        PreferencesStore reopened(_path);
        QVERIFY(reopened.contains(key));
        if (kind == u"bool")
            QCOMPARE(reopened.getBool(key), std::optional<bool>(value.toBool()));
        else if (kind == u"int")
            QCOMPARE(reopened.getInt(key), std::optional<qint64>(value.toLongLong()));
        else
            QCOMPARE(reopened.getString(key), std::optional<QString>(value.toString()));

        // On disk: one object, the key under the store's prefix, the value as a literal of its own type.
        const Json onDisk = parseFile(_path);
        QVERIFY(onDisk.is_object());
        QCOMPARE(onDisk.size(), size_t(1));
        QVERIFY(onDisk.contains("quorix.some_key"));
        const Json& stored = onDisk["quorix.some_key"];
        QVERIFY(kind == u"bool"  ? stored.is_boolean()
                : kind == u"int" ? stored.is_number_integer()
                                 : stored.is_string());
        if (kind == u"text") // UTF-8, not \u escapes
            QVERIFY(readAll(_path).contains(value.toString().section(u'"', 0, 0).toUtf8()));
    }

    void removeAndOverwrite()
    {
        PreferencesStore store(_path);
        QVERIFY(store.setBool(QStringLiteral("is_logged_in"), true));
        QVERIFY(store.setString(QStringLiteral("username"), QStringLiteral("first")));
        QVERIFY(store.setString(QStringLiteral("username"), QStringLiteral("second")));
        QVERIFY(store.setInt(QStringLiteral("user_id"), 7));
        QVERIFY(store.remove(QStringLiteral("user_id")));
        QVERIFY(store.remove(QStringLiteral("never_there")));
        QVERIFY(!store.contains(QStringLiteral("user_id")));

        PreferencesStore reopened(_path);
        QCOMPARE(reopened.getString(QStringLiteral("username")), std::optional<QString>(QStringLiteral("second")));
        QCOMPARE(reopened.getBool(QStringLiteral("is_logged_in")), std::optional<bool>(true));
        QVERIFY(!reopened.contains(QStringLiteral("user_id")));
    }

    void wrongTypesReadAsAbsentAndForeignEntriesAreKept()
    {
        QVERIFY(writeAll(_path, R"({"quorix.flag": "true", "quorix.number": 1.5, "quorix.one": 1,
            "quorix.null": null, "quorix.huge": 18446744073709551615, "quorix.list": [1],
            "quorix.text": 12, "is_logged_in": true})"));
        PreferencesStore store(_path);
        QVERIFY(!store.getBool(QStringLiteral("flag")));
        QVERIFY(!store.getInt(QStringLiteral("number")));
        QVERIFY(!store.getBool(QStringLiteral("one")));
        QVERIFY(!store.getString(QStringLiteral("one")));
        QCOMPARE(store.getInt(QStringLiteral("one")), std::optional<qint64>(1));
        QVERIFY(store.contains(QStringLiteral("null")));
        QVERIFY(!store.getString(QStringLiteral("null")));
        QVERIFY(!store.getInt(QStringLiteral("huge")));
        QVERIFY(!store.getInt(QStringLiteral("list")));
        QVERIFY(!store.getString(QStringLiteral("text")));
        // Only prefixed keys are the store's.
        QVERIFY(!store.getBool(QStringLiteral("is_logged_in")));

        QVERIFY(store.setBool(QStringLiteral("is_logged_in"), false));
        const Json onDisk = parseFile(_path);
        QCOMPARE(onDisk.size(), size_t(9));
        QVERIFY(onDisk["is_logged_in"] == Json(true));
        QVERIFY(onDisk["quorix.is_logged_in"] == Json(false));
        QVERIFY(onDisk["quorix.huge"] == Json(18446744073709551615ULL));
    }

    void damagedFileIsAnEmptyStoreAndIsSetAsideOnFirstWrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keepsCopy");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("white space") << QByteArray(" \n\t ") << false;
        QTest::newRow("invalid JSON") << QByteArray("{\"quorix.is_logged_in\": tr") << true;
        QTest::newRow("array") << QByteArray(R"([{"quorix.is_logged_in": true}])") << true;
        QTest::newRow("string") << QByteArray(R"("quorix.is_logged_in")") << true;
        QTest::newRow("number") << QByteArray("1") << true;
        QTest::newRow("two objects") << QByteArray(R"({"quorix.a": 1} {"quorix.b": 2})") << true;
        QTest::newRow("invalid UTF-8") << QByteArray("{\"quorix.username\": \"\xff\xfe\"}") << true;
        QTest::newRow("binary") << QByteArray("\x00\x01\x02{}", 5) << true;
        QTest::newRow("zero byte after the object") << QByteArray("{\"quorix.is_logged_in\": true}\0junk", 34) << true;
        QTest::newRow("too large") << QByteArray("{\"quorix.x\": \"" + QByteArray(2 << 20, 'a') + "\"}") << true;
    }
    void damagedFileIsAnEmptyStoreAndIsSetAsideOnFirstWrite()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, keepsCopy);
        QVERIFY(writeAll(_path, content));
        if (keepsCopy)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Preferences .* empty preferences$")));

        PreferencesStore store(_path);
        QVERIFY(!store.getBool(QStringLiteral("is_logged_in")));
        QVERIFY(!store.contains(QStringLiteral("username")));
        // Nothing is destroyed by merely opening the store.
        QCOMPARE(readAll(_path), content);

        QVERIFY(store.setBool(QStringLiteral("is_logged_in"), true));
        QVERIFY(parseFile(_path).is_object());
        QCOMPARE(PreferencesStore(_path).getBool(QStringLiteral("is_logged_in")), std::optional<bool>(true));
        const QString copy = _path + QStringLiteral(".corrupt");
        QCOMPARE(QFile::exists(copy), keepsCopy);
        if (keepsCopy)
            QVERIFY(readAll(copy) == content);
#ifdef Q_OS_UNIX
        // An older version's file may hold a token in clear: its copy is for its owner only.
        if (keepsCopy)
            QCOMPARE(fileMode(copy), mode_t(0600));
#endif

        // Set aside once: later writes leave the copy alone.
        QVERIFY(store.setBool(QStringLiteral("is_logged_in"), false));
        if (keepsCopy)
            QVERIFY(readAll(copy) == content);
    }

    void unreadableFileIsAnEmptyStore()
    {
#ifndef Q_OS_UNIX
        QSKIP("file modes are a Unix matter");
#else
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QByteArray content = R"({"quorix.is_logged_in": true})";
        QVERIFY(writeAll(_path, content));
        QVERIFY(QFile::setPermissions(_path, QFileDevice::WriteOwner));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not read the preferences")));
        PreferencesStore store(_path);
        QVERIFY(!store.contains(QStringLiteral("is_logged_in")));
        QVERIFY(store.setString(QStringLiteral("username"), QStringLiteral("u")));
        QVERIFY(QFile::setPermissions(_path + QStringLiteral(".corrupt"), QFileDevice::ReadOwner));
        QCOMPARE(readAll(_path + QStringLiteral(".corrupt")), content);
#endif
    }

    void folderInPlaceOfTheFileIsAnEmptyStoreThatCannotBeWritten()
    {
        QVERIFY(QDir().mkpath(_path));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("are not a file")));
        PreferencesStore store(_path);
        QVERIFY(!store.contains(QStringLiteral("is_logged_in")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not save the preferences")));
        QVERIFY(!store.setBool(QStringLiteral("is_logged_in"), true));
        QCOMPARE(store.getBool(QStringLiteral("is_logged_in")), std::optional<bool>(true));
        QVERIFY(QFileInfo(_path).isDir());
    }

    void failedWriteKeepsTheChangeInMemoryAndTheNextWriteCatchesUp()
    {
        // A regular file where the store's folder should be: no write can succeed, not even as root.
        const QString folder = _dir.filePath(QStringLiteral("blocked-%1").arg(_count));
        QVERIFY(writeAll(folder, "not a folder"));
        const QString path = folder + QStringLiteral("/prefs.json");
        PreferencesStore store(path);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not save the preferences")));
        QVERIFY(!store.setString(QStringLiteral("token"), QStringLiteral("t")));
        QCOMPARE(store.getString(QStringLiteral("token")), std::optional<QString>(QStringLiteral("t")));

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(store.setBool(QStringLiteral("is_logged_in"), true));
        PreferencesStore reopened(path);
        QCOMPARE(reopened.getString(QStringLiteral("token")), std::optional<QString>(QStringLiteral("t")));
        QCOMPARE(reopened.getBool(QStringLiteral("is_logged_in")), std::optional<bool>(true));
    }

    void onlyTheStoresOwnLeftoversAreRemoved()
    {
        const QString save = _path + QStringLiteral(".quorix-save-");
        const QStringList leftovers{save + QStringLiteral("Ab3xY9"), save + QStringLiteral("q0Q0q0")};
        // A user's copies, other programs' files, and names that only look like a save's.
        const QStringList others{
            _path + QStringLiteral(".backup"), _path + QStringLiteral(".old123"), _path + QStringLiteral(".Ab3xY9"),
            _path + QStringLiteral(".corrupt"), save + QStringLiteral("Ab3xY"), save + QStringLiteral("Ab3xY90"),
            save + QStringLiteral("Ab-xY9"), _dir.filePath(QStringLiteral("other.json.quorix-save-Ab3xY9")),
            // A name that differs only in case is another file, on every system.
            _dir.filePath(QFileInfo(_path).fileName().toUpper() + QStringLiteral(".quorix-save-abc123")),
            _path + QStringLiteral(".QUORIX-SAVE-abc123")};
        for (const QString& path : leftovers + others)
            QVERIFY(writeAll(path, "{}"));
        QVERIFY(writeAll(_path, R"({"quorix.user_id": 3})"));
        PreferencesStore store(_path);
        QCOMPARE(store.getInt(QStringLiteral("user_id")), std::optional<qint64>(3));
        for (const QString& path : others)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        for (const QString& path : leftovers)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        // A save leaves nothing of its own behind.
        const QStringList before = QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(store.setInt(QStringLiteral("user_id"), 4));
        QCOMPARE(QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }

    // The store's own entries beside a member of another program: whatever the store takes in, it writes
    // back within what it reads; what it cannot keep goes aside, and its own entries stay.
    void whatTheStoreLoadsItWritesBackAndLoadsAgain_data()
    {
        QTest::addColumn<QByteArray>("foreign");
        QTest::addColumn<bool>("loaded");      // taken in, rather than refused as a damaged file
        QTest::addColumn<bool>("foreignKept"); // still in the file after a write
        const auto nested = [](int levels, const QByteArray& inner = {}) -> QByteArray {
            return QByteArray("[").repeated(levels) + inner + QByteArray("]").repeated(levels);
        };
        // With the object around it, 31 arrays make the limit of 32 levels.
        QTest::newRow("at the nesting limit") << nested(limits::kJsonDepth - 1) << true << true;
        // A member past the limit costs only itself: the store's entries are read, the member goes aside.
        QTest::newRow("one level past it") << nested(limits::kJsonDepth) << true << false;
        QTest::newRow("100,000 levels") << nested(100'000) << true << false;
        QTest::newRow("100,000 levels of objects")
            << (QByteArray("{\"a\":").repeated(100'000) + "1" + QByteArray("}").repeated(100'000)) << true << false;
        QTest::newRow("brackets inside texts")
            << QByteArray("[\"[[[[ \\\" " + QByteArray("{[").repeated(40) + " \\\\\", 1]") << true << true;
        // A few hundred kilobytes that indented would take some twenty megabytes.
        QTest::newRow("indented past the file's bound")
            << nested(limits::kJsonDepth - 2, QByteArray("0,").repeated(300'000) + "0") << true << true;
        // Reals are written in full: 1e5 comes back as 100000.0, past the bound even without indentation.
        QTest::newRow("past the bound in any form")
            << ("[" + QByteArray("1e5,").repeated(200'000) + "1e5]") << true << false;
    }
    void whatTheStoreLoadsItWritesBackAndLoadsAgain()
    {
        QFETCH(QByteArray, foreign);
        QFETCH(bool, loaded);
        QFETCH(bool, foreignKept);
        const QByteArray content =
            "{\"quorix.username\": \"ana\", \"quorix.is_logged_in\": true, \"other\": " + foreign +
            ", \"quorix.user_id\": 7}";
        QVERIFY(content.size() <= limits::kPreferencesBytes);
        QVERIFY(writeAll(_path, content));
        const QString copy = _path + QStringLiteral(".corrupt");

        CapturedMessages messages;
        PreferencesStore store(_path);
        QCOMPARE(store.getString(QStringLiteral("username")).has_value(), loaded);
        QVERIFY(store.setInt(QStringLiteral("user_id"), 8));

        QVERIFY(QFileInfo(_path).size() <= limits::kPreferencesBytes);
        const PreferencesStore reopened(_path);
        QCOMPARE(reopened.getInt(QStringLiteral("user_id")), std::optional<qint64>(8));
        if (loaded) {
            QCOMPARE(reopened.getString(QStringLiteral("username")), std::optional<QString>(QStringLiteral("ana")));
            QCOMPARE(reopened.getBool(QStringLiteral("is_logged_in")), std::optional<bool>(true));
        }
        const Json onDisk = parseFile(_path);
        QCOMPARE(onDisk.contains("other"), foreignKept);
        if (foreignKept)
            QVERIFY(onDisk["other"] == Json::parse(foreign.cbegin(), foreign.cend()));
        // What was not kept is in the set-aside copy, as it was; a kept member leaves no copy.
        QCOMPARE(QFile::exists(copy), !foreignKept);
        if (!foreignKept)
            QVERIFY(readAll(copy) == content);
        QCOMPARE(messages.messages().isEmpty(), foreignKept);
    }

    void aValueTooLargeForTheFileIsNotWritten()
    {
        PreferencesStore store(_path);
        QVERIFY(store.setString(QStringLiteral("username"), QStringLiteral("ana")));
        const QByteArray before = readAll(_path);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Could not save the preferences .* larger")));
        QVERIFY(!store.setString(QStringLiteral("note"), QString(limits::kPreferencesBytes, u'x')));
        QCOMPARE(readAll(_path), before);
        QCOMPARE(PreferencesStore(_path).getString(QStringLiteral("username")),
                 std::optional<QString>(QStringLiteral("ana")));
        // Once the value is gone, writing works again.
        QVERIFY(store.remove(QStringLiteral("note")));
        QVERIFY(store.setBool(QStringLiteral("is_logged_in"), true));
        QCOMPARE(PreferencesStore(_path).getBool(QStringLiteral("is_logged_in")), std::optional<bool>(true));
    }

    // A damaged file is kept for its owner, but never with a token in it: the token entry's value is
    // emptied in the copy and the rest is kept byte for byte.
    void setAsideCopyHoldsNoToken_data()
    {
        QTest::addColumn<QByteArray>("before"); // the file up to the token's value
        QTest::addColumn<QByteArray>("after");  // and after it
        QTest::newRow("a foreign member past the file's bound")
            << QByteArray("{\"other\": \"" + QByteArray(limits::kPreferencesBytes, 'x') + "\", \"quorix.token\": \"")
            << QByteArray("\"}");
        QTest::newRow("not JSON") << QByteArray("{\"quorix.token\" :\n \"")
                                  << QByteArray("\", \"quorix.is_logged_in\": tr");
        QTest::newRow("not an object") << QByteArray("[{\"quorix.token\":\"") << QByteArray("\"}]");
        QTest::newRow("escaped quotes in the token")
            << QByteArray("{\"quorix.token\": \"a\\\"") << QByteArray("\"} {}");
    }
    void setAsideCopyHoldsNoToken()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QVERIFY(writeAll(_path, before + secret + after));
        CapturedMessages messages;
        PreferencesStore store(_path);
        QVERIFY(store.setBool(QStringLiteral("is_logged_in"), true));
        const QByteArray copy = readAll(_path + QStringLiteral(".corrupt"));
        QVERIFY(!copy.contains(secret));
        QVERIFY(!readAll(_path).contains(secret));
        const QByteArray emptied = QTest::currentDataTag() == QByteArray("escaped quotes in the token")
                                       ? before.chopped(3) + after
                                       : before + after;
        QVERIFY(copy == emptied);
    }

    // A deep member of another program beside a stored sign-in: the sign-in is read and stays.
    void deepForeignMemberKeepsTheSignIn()
    {
        const QByteArray deep = QByteArray("[").repeated(5000) + QByteArray("]").repeated(5000);
        const QByteArray content = "{\"quorix.is_logged_in\": true, \"deep\": " + deep + ", \"quorix.token\": \"" +
                                   secret + "\", \"shallow\": {\"x\": [1]}}";
        QVERIFY(writeAll(_path, content));
        CapturedMessages messages;
        PreferencesStore store(_path);
        QCOMPARE(store.getBool(QStringLiteral("is_logged_in")), std::optional<bool>(true));
        QCOMPARE(store.getString(QStringLiteral("token")), std::optional<QString>(QString::fromLatin1(secret)));
        QVERIFY(messages.messages().join('\n').contains(QStringLiteral("nested deeper than")));
        // Opening destroys nothing; the first write keeps the rest and sets the deep member aside.
        QVERIFY(readAll(_path) == content);
        QVERIFY(store.setString(QStringLiteral("username"), QStringLiteral("ana")));
        const Json onDisk = parseFile(_path);
        QVERIFY(onDisk.is_object() && !onDisk.contains("deep"));
        QVERIFY(onDisk["shallow"] == Json::parse(R"({"x": [1]})"));
        QVERIFY(onDisk["quorix.is_logged_in"] == true);
        const QByteArray copy = readAll(_path + QStringLiteral(".corrupt"));
        QVERIFY(copy.contains(deep) && !copy.contains(secret));
    }

    // Several changes as one: a failed write takes none of them, in memory or on disk.
    void severalChangesAreWrittenTogetherOrNotAtAll()
    {
        const QString folder = _dir.filePath(QStringLiteral("folder-%1").arg(_count));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/prefs.json");
        PreferencesStore store(path);
        QVERIFY(store.setValues({{QStringLiteral("is_logged_in"), true},
                                 {QStringLiteral("username"), QStringLiteral("ana")},
                                 {QStringLiteral("user_id"), qint64(7)}}));
        const QByteArray written = readAll(path);
        QCOMPARE(PreferencesStore(path).getInt(QStringLiteral("user_id")), std::optional<qint64>(7));

        // A regular file where the folder was: no write can succeed, not even as root.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeAll(folder, "not a folder"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not save the preferences")));
        QVERIFY(!store.setValues({{QStringLiteral("username"), QStringLiteral("bea")},
                                  {QStringLiteral("user_id"), PreferencesStore::Removal{}},
                                  {QStringLiteral("token"), QStringLiteral("t")}}));
        QCOMPARE(store.getString(QStringLiteral("username")), std::optional<QString>(QStringLiteral("ana")));
        QCOMPARE(store.getInt(QStringLiteral("user_id")), std::optional<qint64>(7));
        QVERIFY(!store.contains(QStringLiteral("token")));

        // Once the folder is back, the next write holds the earlier entries and nothing of the failed one.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(store.setBool(QStringLiteral("is_logged_in"), false));
        const PreferencesStore reopened(path);
        QCOMPARE(reopened.getString(QStringLiteral("username")), std::optional<QString>(QStringLiteral("ana")));
        QCOMPARE(reopened.getInt(QStringLiteral("user_id")), std::optional<qint64>(7));
        QVERIFY(!reopened.contains(QStringLiteral("token")));
        QVERIFY(!written.isEmpty());
    }

    // The file may hold a token in clear: a parse error names where and what, never the text there.
    void parseErrorsNameThePlaceNotTheText_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("bare word") << QByteArray("{\"quorix.is_logged_in\": true,\n  \"quorix.token\": " + secret + "}")
                                   << "unexpected or malformed text at line 2, column 19";
        QTest::newRow("text not closed") << QByteArray("{\"quorix.token\": \"" + secret) << "the text ends too early";
        QTest::newRow("bad UTF-8 in a text") << QByteArray("{\"quorix.token\": \"" + secret + "\xff\"}")
                                             << "unexpected or malformed text at line 1, column 69";
        QTest::newRow("number out of range") << QByteArray("{\"quorix.token\": \"" + secret + "\", \"n\": 1e400}")
                                             << "a number out of range at line 1, column 81";
        QTest::newRow("text after the object")
            << QByteArray("{\"quorix.user_id\": 1}\n" + secret) << "unexpected or malformed text at line 2, column 1";
        QTest::newRow("zero byte after the object")
            << QByteArray("{\"quorix.user_id\": 1}\n" + QByteArray(1, '\0') + secret)
            << "unexpected or malformed text at line 2, column 1";
    }
    void parseErrorsNameThePlaceNotTheText()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QVERIFY(writeAll(_path, content));
        CapturedMessages messages;
        {
            PreferencesStore store(_path);
            QVERIFY(!store.contains(QStringLiteral("token")));
            QVERIFY(store.setBool(QStringLiteral("is_logged_in"), false));
        }
        QCOMPARE(messages.messages().size(), 1);
        const QString& message = messages.messages().constFirst();
        QVERIFY2(message.endsWith(u" are not JSON (" + error + u"); starting with empty preferences"),
                 qPrintable(message));
        for (const QString& each : messages.messages())
            QVERIFY(!each.contains(QString::fromLatin1(secret.left(8))));
    }

    void fileIsForItsOwnerOnly()
    {
#ifndef Q_OS_UNIX
        QSKIP("file modes are a Unix matter");
#else
        const mode_t oldMask = ::umask(0);
        QVERIFY(writeAll(_path, "{}"));
        QVERIFY(QFile::setPermissions(_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ReadOther | QFileDevice::WriteOther));
        PreferencesStore existing(_path);
        const bool written = existing.setBool(QStringLiteral("is_logged_in"), true);
        const QString fresh = _path + QStringLiteral(".fresh");
        const bool freshWritten = PreferencesStore(fresh).setInt(QStringLiteral("user_id"), 1);
        ::umask(oldMask);
        QVERIFY(written && freshWritten);
        QCOMPARE(fileMode(_path), mode_t(0600));
        QCOMPARE(fileMode(fresh), mode_t(0600));
#endif
    }

    // A store kept behind a link is written where the link points; the link stays.
    void aLinkedFileStaysALink()
    {
#ifndef Q_OS_UNIX
        QSKIP("links are made as a Unix matter here");
#else
        const QString folder = _dir.filePath(QStringLiteral("real-%1").arg(_count));
        QVERIFY(QDir().mkpath(folder));
        const QString real = folder + QStringLiteral("/prefs.json");
        QVERIFY(writeAll(real, R"({"quorix.user_id": 3, "other": 1})"));
        const QString middle = _dir.filePath(QStringLiteral("middle-%1.json").arg(_count));
        QVERIFY(QFile::link(real, middle));
        QVERIFY(QFile::link(middle, _path));

        PreferencesStore store(_path);
        QCOMPARE(store.getInt(QStringLiteral("user_id")), std::optional<qint64>(3));
        QVERIFY(store.setInt(QStringLiteral("user_id"), 4));
        QVERIFY(QFileInfo(_path).isSymbolicLink());
        QVERIFY(QFileInfo(middle).isSymbolicLink());
        const Json onDisk = parseFile(real);
        QVERIFY(onDisk["quorix.user_id"] == 4 && onDisk["other"] == 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("prefs.json")});

        // A damaged file behind the link goes aside beside it, and the link still stays.
        QVERIFY(writeAll(real, "{"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("are not JSON")));
        PreferencesStore damaged(_path);
        QVERIFY(damaged.setInt(QStringLiteral("user_id"), 5));
        QVERIFY(QFileInfo(_path).isSymbolicLink());
        QCOMPARE(readAll(real + QStringLiteral(".corrupt")), QByteArray("{"));
        QCOMPARE(PreferencesStore(real).getInt(QStringLiteral("user_id")), std::optional<qint64>(5));
#endif
    }

    void applicationDataFolderFollowsTheUsersConfigFolder()
    {
        test::TempHome home;
        QVERIFY(home.isValid());
        const QString names = u'/' + platform::cleanFolderName(QString::fromUtf8(build::company)) + u'/' +
                              platform::cleanFolderName(QString::fromUtf8(build::product));
#ifdef Q_OS_UNIX
        QCOMPARE(platform::applicationDataFolder(), home.configHome() + names);
        QVERIFY(QFileInfo(home.configHome() + names).isDir());
        QCOMPARE(PreferencesStore::defaultFilePath(), home.configHome() + names + QStringLiteral("/preferences.json"));

        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(platform::applicationDataFolder(), home.path() + QStringLiteral("/.config") + names);
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(platform::applicationDataFolder(), home.path() + QStringLiteral("/.config") + names);
        QVERIFY(QFileInfo(home.path() + QStringLiteral("/.config") + names).isDir());
#else
        // A test executable carries no version information: no company level, its own name as product.
        const QString folder = platform::applicationDataFolder();
        QCOMPARE(QFileInfo(folder).fileName(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(QFileInfo(folder).absolutePath(), QDir::cleanPath(platform::roamingDataFolder()));
        QVERIFY(QFileInfo(folder).isDir());
#endif
    }

    void instanceCanBeRedirected()
    {
        test::TempHome home; // the per-user store opens in a throw-away folder
        QVERIFY(home.isValid());
        PreferencesStore own(_path);
        PreferencesStore::setInstanceForTesting(&own);
        QCOMPARE(&PreferencesStore::instance(), &own);
        QVERIFY(PreferencesStore::instance().setBool(QStringLiteral("is_logged_in"), true));
        PreferencesStore::setInstanceForTesting(nullptr);
        QCOMPARE(PreferencesStore(_path).getBool(QStringLiteral("is_logged_in")), std::optional<bool>(true));
        QCOMPARE(PreferencesStore::instance().filePath(), PreferencesStore::defaultFilePath());
        QCOMPARE(&PreferencesStore::instance(), &PreferencesStore::instance());
    }

private:
    QTemporaryDir _dir;
    QString _path;
    int _count = 0;
};

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "TestPreferencesStore.moc"
