#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quorix::test {

// A temporary folder of fake system tools: copies of fake_tool under the tools' names, told what to do
// through the order files described in fake_tool.cpp.
class FakeToolbox final
{
public:
    FakeToolbox();
    ~FakeToolbox();
    Q_DISABLE_COPY_MOVE(FakeToolbox)

    QString path() const { return _dir.path(); }

    // A copy of the fake tool named `name` (".exe" added where executables carry it) printing `output`;
    // installing a name again replaces its output and exit code.
    void install(const QString& name, const QByteArray& output = {}, int exitCode = 0);
    // Drops an order file "<name><suffix>", e.g. ".hang", ".stdin" or ".chatty".
    void order(const QString& name, const QString& suffix);
    // Every run so far, in order: the tool's name, then its arguments.
    QList<QStringList> calls() const;
    // The process id a hanging tool wrote, or 0.
    qint64 pid(const QString& name) const;

private:
    void write(const QString& fileName, const QByteArray& content);

    QTemporaryDir _dir;
};

// Replaces PATH for its lifetime.
class ScopedPath final
{
public:
    explicit ScopedPath(const QStringList& folders);
    ~ScopedPath();
    Q_DISABLE_COPY_MOVE(ScopedPath)

private:
    QByteArray _saved;
};

// Makes `folder` the current folder for its lifetime.
class ScopedCurrentFolder final
{
public:
    explicit ScopedCurrentFolder(const QString& folder);
    ~ScopedCurrentFolder();
    Q_DISABLE_COPY_MOVE(ScopedCurrentFolder)

private:
    QString _saved;
};

// Whether a process with this id still runs (an ended one waiting to be reaped does not).
bool processExists(qint64 pid);

// A fixture file's bytes, as the tool would print them.
QByteArray fixtureBytes(const QString& name);

} // namespace quorix::test
