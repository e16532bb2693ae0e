#include "ui/WebLinks.h"

#include <QDesktopServices>
#include <QUrl>

namespace quorix {

bool openWebLink(const QString& link)
{
    if (link.isEmpty())
        return false;
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace quorix
