#pragma once
// Stopping the cores: softly first (the core's process group is asked to end and given a grace time), then by
// force. stop_connection is the whole disconnect: sing-box, then Xray, then the state back to disconnected.

#include <chrono>
#include <cstdint>

#include "core/base/clock.h"
#include "core/connection/core_process.h"
#include "core/connection/manager.h"
#include "core/connection/status.h"

namespace vpn_core {

enum class StopOutcome : std::uint8_t {
  AlreadyExited = 0,  // it had ended before the stop began; nothing was sent
  Graceful = 1,       // it ended within the grace time after the soft stop
  Forced = 2,         // the soft stop was impossible, failed or timed out; it was terminated
};

inline constexpr auto kSingboxStopGrace = std::chrono::seconds(5);
inline constexpr auto kXrayStopGrace = std::chrono::seconds(3);
inline constexpr auto kForcedStopWait = std::chrono::seconds(5);

// Never fails; the core is consumed and released in every case.
StopOutcome stop_core(CoreProcess core, std::chrono::milliseconds grace);

// Disconnects: holds operation_lock throughout, stops sing-box (5 s grace) before Xray (3 s), resets the state
// and returns the Status then published.
Status stop_connection(Manager& manager);

}  // namespace vpn_core
