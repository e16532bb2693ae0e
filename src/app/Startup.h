#pragma once

class QApplication;

namespace quorix {

// The whole start-up of the program; main() only calls this. Returns the process's exit code.
//  1. the GUI toolkit (QApplication), then the check of the platform services it binds;
//  2. the single instance: a second copy hands "[]" to the first and ends with 0, before any window;
//  3-4. the window: frameless, 420 × 900, centred on the screen under the pointer, shown and activated;
//  5-6. the stored sign-in flag and, only when it is true, the stored token into ApiClient's authToken
//       (SignIn::restore);
//  7. QuorixApp on "/dashboard" or "/login";
//  8. the tray icon.
int runQuorix(int& argc, char** argv);

// Application-wide settings: title, locale en_US, the dark theme, the window icon, mouse-drag scrolling.
// The program runs on with no window shown (hidden to the tray) until the tray's Exit.
void configureApplication(QApplication& app);

} // namespace quorix
