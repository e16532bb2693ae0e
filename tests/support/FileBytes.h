#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quorix::test {

// A file's bytes, or none when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces a file's bytes in place (not atomically: tests use it to set up what a store then reads).
inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace quorix::test
