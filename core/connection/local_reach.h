#pragma once
// What would let a provider's Xray document reach the user's own machine or network, and its removal.

#include <string_view>

#include "core/base/json.h"
#include "core/connection/removed_keys.h"

namespace vpn_core {

// Removes, in every spelling the core reads: the "reverse" section (bridges and portals), VLESS reverse tunnels on
// outbounds, freedom redirects to local or private addresses, observatory probes aimed at local or private hosts,
// and the files that outbounds' stream settings name (file_options.h). Inbounds, "log", "api" and "metrics" are
// replaced or removed by the build itself.
void drop_local_reach(Json& document, RemovedKeys& removed);

// True for an IP literal inside a private, loopback, link-local, multicast or unspecified range, and for
// "localhost", names under it and the local-network suffixes of LOCAL_DOMAINS.
bool is_local_host(std::string_view host);

}  // namespace vpn_core
