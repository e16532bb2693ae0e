#pragma once

namespace quorix {

// Where the rental session of the dashboard is: the one value the tray, the dashboard and the
// automatic-renting policy read. Owned by RentalSession; TrayBridge keeps the last one published.
enum class RentalState { Idle, Starting, Renting, Ending };

// Who asked for a session's START or END: the owner (the button, the tray's Start and Stop rows) or
// the automatic-renting policy. A session keeps the origin of its START.
enum class SessionOrigin { Owner, Automatic };

} // namespace quorix
