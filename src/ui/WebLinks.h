#pragma once

#include <QString>

namespace quorix {

// Opens a link from the service or the build settings in the user's browser, only when it is an
// absolute http(s) URL with a host; anything else (files, scripts, other schemes, junk) is refused
// without a word. Returns whether the link was handed to the platform.
bool openWebLink(const QString& link);

} // namespace quorix
