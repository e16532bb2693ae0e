/*
 * Chooses the service's base address: the compiled-in one or, in a build that permits it, a valid
 * one from the environment.
 */
#include "service/BaseUrlSetting.h"

#include "common/BuildSettings.h"
#include "common/WebAddress.h"

#include <QtGlobal>

#ifndef QUORIX_RUNTIME_BASE_URL
#error "QUORIX_RUNTIME_BASE_URL (0 or 1) comes from the build (src/service/sources.cmake)"
#endif

namespace quorix {

QString baseUrlSetting()
{
    const QString builtIn = QString::fromUtf8(build::baseUrl);
    if constexpr (QUORIX_RUNTIME_BASE_URL) {
        // A variable set to nothing counts as unset and draws no warning.
        if (!qEnvironmentVariableIsEmpty("QUORIX_BASE_URL")) {
            QString value = qEnvironmentVariable("QUORIX_BASE_URL");
            if (webAddress(value)) {
                // Paths such as "/login" bring their own slash; a value ending in "//" loses both.
                while (value.endsWith(QLatin1Char('/')))
                    value.chop(1);
                return value;
            }
            qWarning("QUORIX_BASE_URL ignored: \"%s\" is no http(s) address; using %s", qUtf8Printable(value),
                     build::baseUrl);
        }
    }
    return builtIn;
}

} // namespace quorix
