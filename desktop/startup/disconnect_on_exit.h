#pragma once
// The last work of every way out of the program: the connection is stopped the regular way (sing-box, then
// Xray) before the event loop ends, so no core outlives the program.

#include "core/app/app.h"

namespace orvane {

// Blocks until the disconnect has ended; never fails. Call it off any worker of the App's tasks.
void disconnect_on_exit(vpn_core::App& app);

}  // namespace orvane
