#pragma once
// Latency probes: how long a plain TCP connection to a server takes to open. Nothing is sent through it and no
// core needs to run; probes go straight from this process to the servers, also while a tunnel is up.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/connection/profile_checks.h"
#include "core/storage/profile.h"

namespace vpn_core {

// Both callers use it for the host lookup and, separately, for the TCP connect of each probe.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{4000};
// How many probes look up or connect at the same time.
inline constexpr std::size_t kProbesAtOnce = 12;

struct ProbeTarget {
  std::string address;  // a host name or an address literal
  Uuid id;
  std::uint16_t port = 0;
};

ProbeTarget probe_target(const Profile& profile);

// Exactly one of latency_ms and error is set.
struct PingResult {
  Uuid id;
  std::optional<std::uint32_t> latency_ms;
  std::optional<std::string> error;  // the message text of the CoreError the probe ended with
  bool operator==(const PingResult&) const = default;
};

// {"id", "latencyMs", "error"} in this order; the absent one is null.
OrderedJson ping_result_to_json(const PingResult& result);
OrderedJson ping_results_to_json(const std::vector<PingResult>& results);

// Whole milliseconds, truncated, never below 1, capped at the largest 32-bit value.
std::uint32_t latency_from_elapsed(std::chrono::nanoseconds elapsed);

// One probe: the bounded lookup of the server as dialled (dialled_host), then a connect to the preferred address
// under a fresh limit. Never fails as a whole: a failure becomes the result's error text.
PingResult probe_server(const ProbeTarget& target, std::chrono::milliseconds time_limit,
                        const HostResolver& resolver = system_resolver());

// Probes every target, at most kProbesAtOnce at a time, and returns the results in the order the probes
// finished (not in target order: match them by id). Blocks until the last probe has ended.
std::vector<PingResult> probe_servers(std::vector<ProbeTarget> targets, std::chrono::milliseconds time_limit,
                                      const HostResolver& resolver = system_resolver());

}  // namespace vpn_core
