#pragma once
// The sing-box document of the TUN mode: a virtual adapter whose traffic goes to Xray's local SOCKS inbound,
// a tunnelled and a direct DNS resolver, and rules that keep the cores' own traffic, the servers' addresses and
// private networks off the tunnel. Pure: no I/O, no state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/ip_address.h"
#include "core/base/json.h"
#include "core/storage/dns_server.h"
#include "core/storage/settings.h"

namespace vpn_core {

// The servers of the profile being connected: host names (resolved through the direct DNS) and addresses
// (routed direct).
struct ServerAddresses {
  std::vector<std::string> names;
  std::vector<IpAddress> addresses;
};

// Fails with InvalidSettings when a DNS address does not parse or the direct one is not an IP address.
Result<Json> build_singbox_config(const CoreSettings& settings, const ServerAddresses& servers);

// One entry of "dns"."servers".
Json singbox_dns_server(const DnsServer& server, std::string_view tag, const std::optional<std::string>& detour);

}  // namespace vpn_core
