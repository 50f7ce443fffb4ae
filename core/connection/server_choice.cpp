/*
 * Filters profiles for the automatic choice, orders those that answered a probe, and decides after
 * a failed try whether to go on. The functions share no state; the caller carries the candidates
 * from one step to the next.
 */
#include "core/connection/server_choice.h"

#include <algorithm>
#include <map>

#include "core/base/go_json_keys.h"
#include "core/connection/profile_checks.h"

namespace vpn_core {
namespace {

// Read as the core reads the keys: "Routing" holds balancers as well.
bool has_own_balancers(const Json& document) {
  const Json* routing = find_field(document, "routing");
  const Json* balancers = routing ? find_field(*routing, "balancers") : nullptr;
  return balancers && balancers->is_array() && !balancers->empty();
}

bool is_hysteria(const Profile& profile) { return std::holds_alternative<Hysteria>(profile.protocol); }

}  // namespace

bool is_auto_select_candidate(const Profile& profile) {
  if (!reject_placeholder_profile(profile) || !validate_profile_for_xray(profile)) return false;
  return !profile.template_ || !has_own_balancers(*profile.template_);
}

std::vector<RankedServer> rank_by_latency(std::vector<Profile> candidates, const std::vector<PingResult>& results) {
  std::map<Uuid, std::uint32_t> latency_by_id;
  for (const PingResult& result : results) {
    // Failed probes leave no entry, so their candidates drop out below. If an id occurs twice,
    // emplace keeps the first latency.
    if (result.latency_ms) latency_by_id.emplace(result.id, *result.latency_ms);
  }
  std::vector<RankedServer> ranked;
  for (std::size_t position = 0; position < candidates.size(); ++position) {
    const auto latency = latency_by_id.find(candidates[position].id);
    if (latency == latency_by_id.end()) continue;
    // The profile is moved out, so its id has to be looked up before this line.
    ranked.push_back({std::move(candidates[position]), position, latency->second});
  }
  // Positions are distinct, so this is a total order and a plain sort is stable enough.
  std::sort(ranked.begin(), ranked.end(), [](const RankedServer& a, const RankedServer& b) {
    if (a.latency_ms != b.latency_ms) return a.latency_ms < b.latency_ms;
    // At 40 ms each, a Hysteria server at position 0 comes after another kind at position 2; at 39
    // ms it would still lead.
    if (is_hysteria(a.profile) != is_hysteria(b.profile)) return !is_hysteria(a.profile);
    return a.position < b.position;
  });
  return ranked;
}

bool next_server_may_help(const CoreError& error) {
  switch (error.kind()) {
    case CoreErrorKind::UnsupportedTransport:
    case CoreErrorKind::UnusableProfile:
    case CoreErrorKind::Resolve:
    case CoreErrorKind::ProcessDied:
      return true;
    // An error kind not listed above ends the tries.
    default:
      return false;
  }
}

}  // namespace vpn_core
