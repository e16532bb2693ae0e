/*
 * Finds an answer's header by name and words time-outs for the error texts.
 */
#include "service/HttpMessage.h"

#include <QCoreApplication>

namespace quorix {

QByteArray HttpAnswer::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString describeDuration(std::chrono::milliseconds duration)
{
    // Whole minutes are used only from two up: 120'000 ms reads "2 minutes", 60'000 "60 seconds",
    // and 90'500 stays "90500 ms".
    if (duration.count() >= 120'000 && duration.count() % 60'000 == 0)
        return QCoreApplication::translate("quorix::HttpMessage", "%1 minutes").arg(duration.count() / 60'000);
    if (duration.count() % 1000 == 0)
        return QCoreApplication::translate("quorix::HttpMessage", "%1 seconds").arg(duration.count() / 1000);
    return QCoreApplication::translate("quorix::HttpMessage", "%1 ms").arg(duration.count());
}

} // namespace quorix
