#pragma once
// What closing the main window does: with closeToTray on it only hides the window and the program lives on in
// the tray; with it off the window closes and, being the last, ends the program.

#include "core/app/app.h"

namespace orvane {

enum class CloseAction { Hide, Close };

// Never waits: when the settings are held by someone else, the window is hidden as if closeToTray were on.
// Without an App (start-up has not got that far) the window closes.
CloseAction on_close_requested(vpn_core::App* app);

}  // namespace orvane
