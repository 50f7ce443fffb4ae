#pragma once
// Connecting one profile: the refusals, the local ports, the server lookups, the two configuration documents, the
// cores' start and the published Status. It works on copies its caller made and never touches the store.

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/connection/manager.h"
#include "core/connection/profile_checks.h"
#include "core/storage/profile.h"
#include "core/storage/settings.h"

namespace vpn_core {

inline constexpr auto kServerLookupLimit = std::chrono::seconds(6);

// Holds operation_lock for the whole attempt. Refusals before the ports are settled leave the Status untouched;
// later failures publish Failed with the error's text. On success the Status is Connected and an internet check
// runs in the background. The manager must be owned by a shared_ptr (the check keeps it alive). The server hosts
// are looked up all at once under kServerLookupLimit, timed by lookup_clock.
Result<void> connect_profile(Manager& manager, Profile profile, CoreSettings settings,
                             const HostResolver& resolver = system_resolver(), Clock& lookup_clock = steady_clock());

// The Xray outbound tags whose traffic the statistics sum: "proxy" for the program's own document, the server
// outbounds' tags of a provider's document in order.
std::vector<std::string> stats_tags_for(const Profile& profile);

// Pretty JSON (two-space indent, no final line break), written atomically and readable by the owner only: the
// documents carry the server's credentials.
Result<void> write_config_file(const std::filesystem::path& path, const Json& document);

}  // namespace vpn_core
