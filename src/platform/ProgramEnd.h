#pragma once

class QProcess;

namespace quorix::platform {

// Ties a child process to this program before it starts: when the program ends, however it ends
// (crashed or killed included), the child is ended too, so no hung tool outlives it.
// Linux: the kernel sends the child SIGKILL when the thread that started it ends; tools are started
// from the main thread, which ends with the program. Windows: the child runs in a job object that ends
// its processes once the program's one handle to it closes, which the system does when the program
// ends. A child that cannot be tied runs untied, and the run says so in the log.
void endWithProgram(QProcess& process);

// Asks the application to leave its event loop, as the tray's Exit does, when the system asks the
// program to end: SIGTERM, SIGINT or SIGHUP on Linux. The program then ends as usual, its tools with it.
// Windows sends a windowed program no such request (Qt answers the session's end itself). Call once,
// after the application object exists.
void exitOnTerminationRequest();

} // namespace quorix::platform
