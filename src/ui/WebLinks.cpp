/*
 * Passes a link to the desktop only after webAddress() has returned a URL.
 */
#include "ui/WebLinks.h"

#include "common/WebAddress.h"

#include <QDesktopServices>
#include <QUrl>

namespace quorix {

bool openWebLink(const QString& link)
{
    const std::optional<QUrl> url = webAddress(link);
    return url && QDesktopServices::openUrl(*url);
}

} // namespace quorix
