#include "app/PlatformServices.h"

#include <shlwapi.h>
#include <windows.h>

namespace quorix {

QString urlOpeningError()
{
    // Links open through the shell's association for https (the default browser).
    DWORD length = 0;
    const HRESULT result = AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_COMMAND, L"https", L"open", nullptr, &length);
    if (result == S_OK || result == S_FALSE)
        return {};
    return QStringLiteral("no program is registered to open web links (https)");
}

} // namespace quorix
