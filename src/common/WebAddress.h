#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quorix {

// An absolute http or https address with a host: the only kind the program fetches, follows or opens
// in the browser.
bool isWebAddress(const QUrl& url);

// The port such an address names, or its scheme's own: 443 for https, 80 for http.
int webPort(const QUrl& url);

// The text parsed strictly as such an address, or nullopt.
std::optional<QUrl> webAddress(const QString& text);

} // namespace quorix
