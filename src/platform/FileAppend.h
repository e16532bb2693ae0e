#pragma once

#include <QByteArray>
#include <QString>

namespace quorix::platform {

// Adds `bytes` at the end of the existing file `path` and returns only once they are on disk: the
// whole text is written, then synced (Unix: fsync; Windows: FlushFileBuffers). A crash or power loss
// before that leaves the file as it was, or with a first part of `bytes` at its end, which readers must
// skip. Never creates the file, and appends only to a regular file (never to a FIFO or a device in its
// place, and without waiting on one). On failure `error` says why.
bool appendDurably(const QString& path, const QByteArray& bytes, QString& error);

} // namespace quorix::platform
