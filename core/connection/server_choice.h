#pragma once
// The rules of the automatic server choice: which profiles take part, how the probed ones are ordered, and which
// failures of a try let the next server be tried.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/core_error.h"
#include "core/connection/server_probe.h"
#include "core/storage/profile.h"

namespace vpn_core {

// How many of the ranked servers are tried before giving up.
inline constexpr std::size_t kAutoSelectTries = 3;

// A usable server (no placeholder, runnable by Xray) that does not choose among servers itself: a provider's
// document with a non-empty "/routing/balancers" array is left out.
bool is_auto_select_candidate(const Profile& profile);

struct RankedServer {
  Profile profile;
  std::size_t position = 0;  // in the candidate list
  std::uint32_t latency_ms = 0;
};

// One entry per candidate with a measured latency, ordered by latency, then non-Hysteria before Hysteria, then
// position. Results are matched to candidates by id, in whatever order they came.
std::vector<RankedServer> rank_by_latency(std::vector<Profile> candidates, const std::vector<PingResult>& results);

// True for the failures that concern the server itself (UnsupportedTransport, UnusableProfile, Resolve,
// ProcessDied): the next ranked server may do better. Anything else would fail for every server.
bool next_server_may_help(const CoreError& error);

}  // namespace vpn_core
