#pragma once

namespace quorix::test {

// Puts every process-wide value of the client back to its start, so one test function cannot leak
// into the next: the log sink, the dialog host, the preferences store, the service's base URL, stall
// timeouts and token, the tray's status and profit, the hold on STARTs, and the pictures kept with
// their bounds and retry periods. Call it from cleanup().
void resetProcessGlobals();

} // namespace quorix::test
