#include "desktop/startup/disconnect_on_exit.h"

#include "core/connection/stopping.h"

namespace orvane {

// The stop cannot fail: a core that does not end in its grace time is killed, and the state always returns to
// disconnected ("соединение разорвано" goes to the user-visible log when a core was running).
void disconnect_on_exit(vpn_core::App& app) { vpn_core::stop_connection(*app.manager); }

}  // namespace orvane
