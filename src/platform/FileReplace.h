#pragma once

#include <QString>

namespace quorix::platform {

// Puts the closed file `written` in place of `target` in one step, its content on disk first: whatever
// happens meanwhile, a crash or a power loss, `target` is afterwards the old file or the new one, never a
// mix. Unix: fsync, rename(2), then fsync of the folder. Windows: FlushFileBuffers, then MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. On failure `written` stays where it is, `target`
// is untouched, and `error` says why.
bool replaceFile(const QString& written, const QString& target, QString& error);

} // namespace quorix::platform
