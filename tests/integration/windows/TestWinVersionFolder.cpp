// The preferences folder comes from the executable's own version information: roaming folder, then the
// company, then the product, each cleaned of what Windows does not allow in a folder name. Copies of a
// small probe carry different version information; the program itself carries its names and icon.
#include "common/BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace {
// Asks Windows for the roaming folder here, so the path the probe reports is checked against a
// value the probe did not supply. Separators become forward slashes, the form in which the
// expected paths are joined. A failed call gives an empty string, which the test rejects before
// comparing.
QString systemRoamingFolder()
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    // The buffer is the caller's to free whether or not the call succeeded; freeing null does
    // nothing.
    CoTaskMemFree(path);
    return folder;
}

// Looks one string up under a fixed string-table key, so a string stored under another key counts
// as missing. Missing and empty values both come back as an empty string. The pointer found lies
// inside the block, so the text is copied out before returning.
QString versionValue(const std::vector<BYTE>& block, const wchar_t* name)
{
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value)
        return {};
    return QString::fromWCharArray(static_cast<const wchar_t*>(value)); // up to its terminating zero
}

// The last argument is passed through unchanged by the enumeration and carries the address of the
// caller's int. Returning TRUE keeps the enumeration going; FALSE would end it at the first
// resource.
BOOL CALLBACK countResource(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// 18 characters of text and 282 of x make 300, so the cut to 255 keeps the text and 237 of the
// x's.
const QString longProduct = QStringLiteral("Long product name ") + QString(282, u'x');
} // namespace

class TestWinVersionFolder : public QObject
{
    Q_OBJECT
private slots:
    // The company and product columns hold the names as stored, before cleaning; the last column
    // is the cleaned path expected under the roaming folder.
    void folderFromVersionInformation_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("below");

        // Each forbidden character becomes its own underscore, so "slash?*" turns into "slash__",
        // while the product's trailing dots and spaces are dropped. The slash inside the product
        // is replaced too, which leaves one slash in the expected path, between company and
        // product.
        QTest::newRow("company and product, cleaned")
            << "probe_named" << QStringLiteral("M\u00fcller \u6771\u4eac: Labs <Win>|")
            << QStringLiteral("Folder \"Probe\"/Back\\slash?*. . ")
            << QStringLiteral("M\u00fcller \u6771\u4eac_ Labs _Win__/Folder _Probe__Back_slash__");
        QTest::newRow("no company: product folder directly in roaming")
            << "probe_product_only" << QString() << QStringLiteral("Solo Product") << QStringLiteral("Solo Product");
        QTest::newRow("no product: the executable's name") << "probe_company_only" << QStringLiteral("Lone Co.")
                                                           << QString() << QStringLiteral("Lone Co/probe_company_only");
        QTest::newRow("no version information") << "probe_plain" << QString() << QString() << "probe_plain";
        QTest::newRow("product cut to 255 characters")
            << "probe_long" << QString() << longProduct << longProduct.left(255);
    }
    void folderFromVersionInformation()
    {
        QFETCH(QString, probe);
        QFETCH(QString, company);
        QFETCH(QString, product);
        QFETCH(QString, below);

        QProcess process;
        process.start(QStringLiteral(QUORIX_PROBE_DIR "/") + probe + QStringLiteral(".exe"), {});
        QVERIFY2(process.waitForFinished(20000), qPrintable(process.errorString()));
        QCOMPARE(process.exitCode(), 0);
        const QJsonObject out = QJsonDocument::fromJson(process.readAllStandardOutput()).object();

        QCOMPARE(out.value(QStringLiteral("company")).toString(), company);
        QCOMPARE(out.value(QStringLiteral("product")).toString(), product);
        const QString roaming = systemRoamingFolder();
        QVERIFY(!roaming.isEmpty());
        QCOMPARE(out.value(QStringLiteral("roaming")).toString(), roaming);
        const QString folder = out.value(QStringLiteral("folder")).toString();
        // A mismatch returns from the test here, so the recursive removal below is reached only
        // with the expected path.
        QCOMPARE(folder, roaming + u'/' + below);
        QVERIFY2(QFileInfo(folder).isDir(), "the folder is created");

        // Leave the user's roaming folder as it was.
        QDir(folder).removeRecursively();
        // With a company there are two levels, and the first part, such as "Lone Co", is still
        // there. rmdir removes a folder only when it is empty, so a company folder with other
        // content stays.
        if (below.contains(u'/'))
            QDir(roaming).rmdir(below.section(u'/', 0, 0));
    }

    void programCarriesVersionInformationAndIcon()
    {
        const auto path = QDir::toNativeSeparators(QFileInfo(QStringLiteral(QUORIX_APP_PATH)).absoluteFilePath());
        const std::wstring file = path.toStdWString();
        DWORD unused = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
        QVERIFY2(size > 0, "quorix.exe has version information");
        std::vector<BYTE> block(size);
        QVERIFY(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
        QCOMPARE(versionValue(block, L"CompanyName"), QString::fromUtf8(quorix::build::company));
        QCOMPARE(versionValue(block, L"ProductName"), QString::fromUtf8(quorix::build::product));
        QCOMPARE(versionValue(block, L"FileVersion"), QString::fromUtf8(quorix::build::version));
        QVERIFY(!versionValue(block, L"FileDescription").isEmpty());

        // Mapped as data, the executable's resources can be read without running its code.
        const HMODULE module =
            LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY(module);
        int icons = 0;
        EnumResourceNamesW(module, RT_GROUP_ICON, countResource, reinterpret_cast<LONG_PTR>(&icons));
        // Released before the check, because a failing check returns at once and would leave the
        // module loaded.
        FreeLibrary(module);
        QVERIFY2(icons >= 1, "quorix.exe carries an icon");

        // The tray's icon file lies beside the program.
        QFile icon(QFileInfo(QStringLiteral(QUORIX_APP_PATH)).absolutePath() + u'/' +
                   QString::fromUtf8(quorix::build::iconDataFolder) + QStringLiteral("/app_icon.ico"));
        QVERIFY2(icon.open(QIODevice::ReadOnly), qPrintable(icon.fileName()));
        // The length is given explicitly, since a plain C string would end at the first zero byte.
        QCOMPARE(icon.read(4), QByteArray("\0\0\1\0", 4)); // the ICO signature
    }
};

QTEST_GUILESS_MAIN(TestWinVersionFolder)
#include "TestWinVersionFolder.moc"
