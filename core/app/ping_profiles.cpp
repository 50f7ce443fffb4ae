#include "core/app/ping_profiles.h"

#include <algorithm>

namespace vpn_core {

std::vector<PingResult> ping_profiles(App& app, const std::vector<Uuid>& ids, const HostResolver& resolver) {
  std::vector<ProbeTarget> targets;
  {
    auto store = app.store_lock.lock();
    for (const Profile& profile : store->data().profiles) {
      if (is_placeholder(profile)) continue;
      if (!ids.empty() && std::find(ids.begin(), ids.end(), profile.id) == ids.end()) continue;
      targets.push_back(probe_target(profile));
    }
  }
  return probe_servers(std::move(targets), kProbeTimeLimit, resolver);
}

}  // namespace vpn_core
