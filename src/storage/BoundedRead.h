#pragma once

#include <QByteArray>

class QIODevice;

namespace quorix {

// What `device` holds from where it stands, read to its end or up to limit + 1 bytes, whichever comes
// first: a result longer than `limit` says there was more. The buffer grows with what comes, so a file
// of a few hundred bytes costs a few hundred bytes, not the bound (QIODevice::read(limit + 1) sets
// aside the whole bound first). Check the device's error afterwards.
QByteArray readAtMost(QIODevice& device, qint64 limit);

} // namespace quorix
