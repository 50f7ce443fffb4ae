#pragma once
// The one way the program asks its event loop to end: "Выйти" in the tray, SIGTERM or SIGINT, the main window
// closed while closeToTray is off, and the elevated restart. main() then disconnects and stops the tasks.
//
// QCoreApplication::quit() is not used: QApplication turns it into a Quit event that it drops while any top-level
// widget stays visible, and on X11 the tray icon is such a widget, so the program would keep running.

namespace orvane {

// Ends the event loop on its next turn; callable from any thread.
void request_exit();

}  // namespace orvane
