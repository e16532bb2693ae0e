#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;
class QTemporaryFile;

namespace quorix {

// The new content of a file, written beside it and then put in its place in one step
// (platform::replaceFile): a crash or a power loss at any point leaves the old file or the new one,
// never a torn one. The content goes into "<target><infix>XXXXXX" (six letters or digits), created
// readable and writable by its owner only; a replacement cut short leaves that file behind, and
// removeLeftovers() finds such files by their name.
//
//     ReplacementFile file(target, infix);
//     file.open(error) && file.write(bytes, error) && file.commit(error)
//
// Whatever has not been put in place when this goes is removed.
class ReplacementFile final
{
    Q_DISABLE_COPY_MOVE(ReplacementFile)
public:
    ReplacementFile(QString target, const QString& infix);
    ~ReplacementFile();

    // Creates the temporary file; false, with `error`, when it cannot be created.
    bool open(QString& error);
    // Whether the temporary file is its owner's alone: a file system without owner rights refuses.
    bool isOwnerOnly() const { return _ownerOnly; }
    // The open temporary file, between open() and close().
    QIODevice& device();
    bool write(QByteArrayView bytes, QString& error);
    // Flushes the temporary file and closes it for good: Windows moves no open file, and a
    // QTemporaryFile holds its handle until it goes.
    bool close(QString& error);
    // Closes the temporary file if it is still open and puts it in place of the target. On failure the
    // temporary file goes and the target is as it was.
    bool commit(QString& error);

    // Removes what replacements of `target` with this infix left behind. Names are matched
    // case-sensitively on every system: "Preferences.JSON.quorix-save-abc123" is not a leftover of
    // "preferences.json".
    static void removeLeftovers(const QString& target, const QString& infix);

private:
    QString _target;
    QString _pattern;
    std::unique_ptr<QTemporaryFile> _file;
    QString _closedPath; // the temporary file once closed, until it is in place or removed
    bool _ownerOnly = false;
};

} // namespace quorix
