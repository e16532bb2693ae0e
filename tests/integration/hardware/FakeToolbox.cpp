/*
 * Builds a folder of fake system tools and the scoped changes of PATH and current folder that lead
 * code under test to them. Installing copies one prepared executable under the tool's name and
 * puts its output and exit code in files beside it; the runs are read back from files in the same
 * folder. A failed setup step ends the process through qFatal, while a missing log or pid file
 * just means that nothing ran yet.
 */
#include "FakeToolbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace quorix::test {
namespace {

// Needs a live QCoreApplication, and the fake tool must lie in the test program's own folder.
QString fakeToolPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/" QUORIX_FAKE_TOOL_NAME);
}

// The copies carry the suffix the fake tool itself was built with (".exe" on Windows).
QString executableSuffix()
{
    return fakeToolPath().endsWith(QStringLiteral(".exe")) ? QStringLiteral(".exe") : QString();
}

} // namespace

FakeToolbox::FakeToolbox()
{
    if (!_dir.isValid())
        qFatal("cannot make a temporary folder");
    // Leaves the removal to the destructor, which ignores a failure.
    _dir.setAutoRemove(false);
}

FakeToolbox::~FakeToolbox()
{
    // Removed quietly: under Wine the console host of a tool that ran in this folder may keep it busy
    // for a while, and an empty temporary folder left behind is no test failure.
    QDir(_dir.path()).removeRecursively();
}

void FakeToolbox::install(const QString& name, const QByteArray& output, int exitCode)
{
    const QString target = _dir.filePath(name + executableSuffix());
    // QFile::copy refuses to overwrite, so a second install of the same name needs the old copy
    // gone. Order files from earlier calls stay.
    QFile::remove(target);
    if (!QFile::copy(fakeToolPath(), target))
        qFatal("cannot copy %s to %s", qPrintable(fakeToolPath()), qPrintable(target));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(name + QStringLiteral(".out"), output);
    write(name + QStringLiteral(".code"), QByteArray::number(exitCode));
}

void FakeToolbox::order(const QString& name, const QString& suffix)
{
    write(name + suffix, {});
}

QList<QStringList> FakeToolbox::calls() const
{
    QFile log(_dir.filePath(QStringLiteral("calls.log")));
    QList<QStringList> calls;
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // A log that ends in a newline splits into one last empty piece, which is no run.
        if (!line.isEmpty())
            calls << QString::fromLocal8Bit(line).split(QLatin1Char('\t'));
    }
    return calls;
}

qint64 FakeToolbox::pid(const QString& name) const
{
    QFile file(_dir.filePath(name + QStringLiteral(".pid")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

void FakeToolbox::write(const QString& fileName, const QByteArray& content)
{
    QFile file(_dir.filePath(fileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(fileName));
}

ScopedPath::ScopedPath(const QStringList& folders)
    : _saved(qgetenv("PATH"))
{
    // Replaces the list instead of extending it, so the machine's own nvidia-smi or getmac is not
    // found through it.
    qputenv("PATH", folders.join(QDir::listSeparator()).toLocal8Bit());
}

ScopedPath::~ScopedPath()
{
    qputenv("PATH", _saved);
}

ScopedCurrentFolder::ScopedCurrentFolder(const QString& folder)
    : _saved(QDir::currentPath())
{
    if (!QDir::setCurrent(folder))
        qFatal("cannot enter %s", qPrintable(folder));
}

ScopedCurrentFolder::~ScopedCurrentFolder()
{
    QDir::setCurrent(_saved);
}

QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(QUORIX_FIXTURES_DIR "/hardware/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

} // namespace quorix::test
