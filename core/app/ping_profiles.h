#pragma once
// The page's latency column: probes the stored servers it names.

#include <vector>

#include "core/app/app.h"
#include "core/base/uuid.h"
#include "core/connection/server_probe.h"

namespace vpn_core {

// Probes every stored profile whose id is among `ids` (every one when `ids` is empty), except placeholder rows,
// with the 4 s limits; ids that name nothing give no result. The results come in the order the probes
// finished. Holds store_lock only to copy the targets.
std::vector<PingResult> ping_profiles(App& app, const std::vector<Uuid>& ids,
                                      const HostResolver& resolver = system_resolver());

}  // namespace vpn_core
