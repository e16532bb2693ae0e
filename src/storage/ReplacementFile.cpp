#include "storage/ReplacementFile.h"

#include "common/AsciiText.h"
#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <utility>

namespace quorix {

namespace {
// QTemporaryFile puts six letters or digits in place of the Xs.
const QString kTemplateSuffix = QStringLiteral("XXXXXX");
} // namespace

ReplacementFile::ReplacementFile(QString target, const QString& infix)
    : _target(std::move(target))
    , _pattern(_target + infix + kTemplateSuffix)
{
}

ReplacementFile::~ReplacementFile()
{
    // An open QTemporaryFile removes itself; a closed one is ours to remove.
    if (!_closedPath.isEmpty())
        QFile::remove(_closedPath);
}

bool ReplacementFile::open(QString& error)
{
    _file = std::make_unique<QTemporaryFile>(_pattern);
    if (!_file->open()) {
        error = _file->errorString();
        _file.reset();
        return false;
    }
    // Owner only before any content goes in (QTemporaryFile creates it so on Unix).
    _ownerOnly = _file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QIODevice& ReplacementFile::device()
{
    Q_ASSERT(_file);
    return *_file;
}

bool ReplacementFile::write(QByteArrayView bytes, QString& error)
{
    if (!_file) {
        error = QStringLiteral("the temporary file is not open");
        return false;
    }
    if (_file->write(bytes.data(), bytes.size()) != bytes.size()) {
        error = _file->errorString();
        return false;
    }
    return true;
}

bool ReplacementFile::close(QString& error)
{
    if (!_file) {
        if (!_closedPath.isEmpty())
            return true; // closed before
        error = QStringLiteral("the temporary file is not open");
        return false;
    }
    if (!_file->flush()) {
        error = _file->errorString();
        return false; // the open temporary file removes itself when it goes
    }
    _file->setAutoRemove(false);
    _closedPath = _file->fileName();
    _file.reset();
    return true;
}

bool ReplacementFile::commit(QString& error)
{
    if (!close(error))
        return false;
    const bool replaced = platform::replaceFile(_closedPath, _target, error);
    if (!replaced)
        QFile::remove(_closedPath);
    _closedPath.clear();
    return replaced;
}

void ReplacementFile::removeLeftovers(const QString& target, const QString& infix)
{
    const QFileInfo info(target);
    const QString prefix = info.fileName() + infix;
    const QDir folder = info.absoluteDir();
    // Names are matched here rather than by a name filter, which QDir would turn into a pattern to compile.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (name.size() == prefix.size() + kTemplateSuffix.size() && name.startsWith(prefix, Qt::CaseSensitive) &&
            ascii::consistsOf(QStringView(name).sliced(prefix.size()), ascii::isLetterOrDigit))
            QFile::remove(folder.filePath(name));
    }
}

} // namespace quorix
