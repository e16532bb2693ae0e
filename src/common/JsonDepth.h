#pragma once

#include <QByteArrayView>

namespace quorix {

// Whether the JSON text nests arrays and objects no deeper than maxDepth. One pass over the bytes,
// strings (with their escapes) skipped, nothing allocated: deep input is refused before any parser
// builds a tree of it, whose copies and printing would recurse as deep as the input.
bool jsonNestingWithin(QByteArrayView text, int maxDepth);

} // namespace quorix
