#pragma once
// The tray's connect/disconnect item. It only tries the busy gate: while a connect, another toggle or an update
// installation holds it, the user gets the "Операция выполняется" notice and nothing else happens. A failed
// attempt gives the "Не получилось" notice and brings the window up; a success shows through the status task.

#include "core/app/app.h"
#include "core/app/auto_connect.h"
#include "core/base/gate.h"
#include "desktop/tray/tray_shell.h"

namespace orvane {

// Disconnects when connected, otherwise connects the selection (or the fastest server with the automatic choice
// on). Blocks for the whole attempt: run it off the GUI thread.
void toggle_from_tray(vpn_core::App& app, vpn_core::Gate& busy_gate, const TrayShell& shell,
                      const vpn_core::ConnectSystem& system = vpn_core::ConnectSystem{});

}  // namespace orvane
