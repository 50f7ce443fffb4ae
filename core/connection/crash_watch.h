#pragma once
// The crash watch: every few seconds, whether a core of the connected connection has ended on its own. A crash
// fails the connection and stops what is left of it; there is no automatic reconnect.

#include <chrono>

#include "core/connection/manager.h"

namespace vpn_core {

inline constexpr auto kCrashWatchInterval = std::chrono::seconds(3);

// Whether a core of the connection in the state has ended (or can no longer be asked).
bool a_core_has_ended(ManagerState& state);

// One round. Does nothing while a connect or disconnect holds operation_lock, or when not connected. True when a
// crash was found and handled.
bool watch_core_crashes(Manager& manager);

}  // namespace vpn_core
