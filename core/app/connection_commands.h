#pragma once
// The page's and the tray's view of the connection and its disconnect. Neither takes a lock of the App.

#include "core/app/app.h"
#include "core/connection/status.h"

namespace vpn_core {

// The latest published Status: only the status channel's brief lock, so it answers at once while a connect runs.
Status current_status(const App& app);

// Stops sing-box, then Xray, and answers the Status then published (disconnected). Admitted at any time: it waits
// only for the manager's own operation lock, which a running connect holds while it starts the cores.
Status disconnect(App& app);

// NotConnected unless connected; otherwise sets the check to "checking", starts a new internet check and answers
// that Status. The check's outcome is published later.
Result<Status> recheck_connection(App& app);

}  // namespace vpn_core
