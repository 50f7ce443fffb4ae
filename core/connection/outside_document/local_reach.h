#pragma once
// What would let a provider's Xray document reach the user's own machine or network, and its removal.

#include <string_view>

#include "core/base/go_address.h"
#include "core/base/ip_address.h"
#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// Removes, in every spelling the core reads: the "reverse" section (bridges and portals), VLESS reverse tunnels on
// outbounds, freedom redirects to anything but a public IP address, observatory probes aimed at local or private
// hosts, burst probes' "connectivity" and any "httpMethod" but GET and HEAD, and a dns outbound's "address" and
// "rewriteAddress" unless they are a public IP address; WireGuard outbounds get "noKernelTun": true. Inbounds, "log"
// and the sections the program does not know are replaced or removed by the build itself (kept_keys.h).
void drop_local_reach(Json& document, RemovedKeys& removed);

// True for an IP literal inside a private, loopback, link-local, multicast or unspecified range, and for
// "localhost", names under it and the local-network suffixes of LOCAL_DOMAINS.
bool is_local_host(std::string_view host);
bool is_local_address(const IpAddress& address);
// True for a host (read as the core reads an address) that is an IP address without a zone outside those ranges: a
// dialable host (is_dialable_host) that no lookup can move.
bool is_public_host(std::string_view host);

}  // namespace vpn_core
