#include "platform/Presence.h"

#include <windows.h>

#include <shellapi.h>

namespace quorix::platform {

bool isFullScreenProgramInFront()
{
    // The state Windows itself uses to hold back notifications: a full-screen program, a Direct3D
    // game in exclusive mode, or a presentation.
    QUERY_USER_NOTIFICATION_STATE state = {};
    if (FAILED(SHQueryUserNotificationState(&state)))
        return false;
    return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
}

} // namespace quorix::platform
