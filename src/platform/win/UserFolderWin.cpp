/*
 * Reads the company and product names from the running program's own version resource, and finds
 * the user's roaming and local data folders. The names take three steps: the program's path, the
 * resource block loaded from it, then a lookup per language and code page. Failures throw nothing;
 * they come back as empty strings.
 */
#include "platform/UserFolder.h"

#include <QDir>

#include <vector>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <winver.h>

namespace quorix::platform {

namespace {
// Laid over the raw translation table, so the two WORDs must keep this order and size.
struct Translation
{
    WORD language;
    WORD codePage;
};

const wchar_t* wideOf(const QString& text)
{
    // The pointer belongs to `text` and is good only while that string lives unchanged.
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

QString executablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const auto capacity = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (length == 0)
            return {};
        // A path that did not fit comes back cut, with the length equal to the capacity.
        if (length < capacity)
            return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(length));
        // The buffer doubles from 260, so the last attempt is made with 33280 characters, past the
        // longest path Windows supports.
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

QString versionString(const std::vector<BYTE>& block, const Translation& translation, const QString& name)
{
    // Both numbers become four hex digits padded with zeros: language 0x0409 gives "0409".
    const QString subBlock = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                                 .arg(translation.language, 4, 16, QLatin1Char('0'))
                                 .arg(translation.codePage, 4, 16, QLatin1Char('0'))
                                 .arg(name);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), wideOf(subBlock), &value, &length) || !value || length == 0)
        return {};
    QString text = QString::fromWCharArray(static_cast<const wchar_t*>(value), static_cast<qsizetype>(length));
    // The reported length can include the terminating null, which would otherwise stay in the
    // QString.
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end >= 0)
        text.truncate(end);
    return text;
}
} // namespace

VersionNames executableVersionNames()
{
    const QString path = executablePath();
    if (path.isEmpty())
        return {};
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(wideOf(path), &unused);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(wideOf(path), 0, size, block.data()))
        return {};

    std::vector<Translation> translations;
    void* table = nullptr;
    UINT tableLength = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &table, &tableLength) && table) {
        const auto* first = static_cast<const Translation*>(table);
        // The length is in bytes: 8 bytes make two entries of 4.
        translations.assign(first, first + tableLength / sizeof(Translation));
    }
    // Resources without a translation table most often use US English in UTF-16 or Windows-1252.
    translations.push_back({0x0409, 0x04B0});
    translations.push_back({0x0409, 0x04E4});

    VersionNames names;
    // The file's own translations come before the two fallbacks. Each name keeps its first
    // non-empty value, so company and product may come from different translations.
    for (const Translation& translation : translations) {
        if (names.company.isEmpty())
            names.company = versionString(block, translation, QStringLiteral("CompanyName"));
        if (names.product.isEmpty())
            names.product = versionString(block, translation, QStringLiteral("ProductName"));
    }
    return names;
}

// A known folder of the user's, or the environment variable that names it when the shell cannot say.
static QString knownFolder(REFKNOWNFOLDERID id, const char* fallbackVariable)
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path); // owed even when the call fails
    // Also reached when the shell succeeds with an empty path; if the variable is unset too, the
    // result is empty.
    if (folder.isEmpty())
        folder = QDir::fromNativeSeparators(qEnvironmentVariable(fallbackVariable));
    return folder;
}

QString roamingDataFolder()
{
    return knownFolder(FOLDERID_RoamingAppData, "APPDATA");
}

QString localDataRoot()
{
    return knownFolder(FOLDERID_LocalAppData, "LOCALAPPDATA");
}

} // namespace quorix::platform
