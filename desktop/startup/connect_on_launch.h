#pragma once
// Connect on launch: once per start, when the settings ask for it and there is something to connect to (a
// selection, or the automatic choice). It waits for the busy gate, so it queues behind a connect, a tray toggle
// or an update installation that came first.

#include <chrono>
#include <stop_token>

#include "core/app/app.h"
#include "core/app/auto_connect.h"
#include "core/base/gate.h"
#include "desktop/tray/tray_shell.h"

namespace orvane {

inline constexpr std::string_view kConnectOnLaunchLine = "автоподключение при запуске…";

// Ends early, doing nothing, when a stop is requested while it waits for the gate.
void connect_on_launch(vpn_core::App& app, vpn_core::Gate& busy_gate, const TrayShell& shell, std::stop_token stop = {},
                       const vpn_core::ConnectSystem& system = vpn_core::ConnectSystem{});

}  // namespace orvane
