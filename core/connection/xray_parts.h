#pragma once
// The pieces of the Xray document that both modes write: the program's log and local inbounds, the DNS entries of
// the servers it resolved, the statistics, the "UseIP" socket option, and the fixed lists of local addresses and
// names. A provider's document gets them too, added under its own spelling of the objects they go into. Pure: no
// I/O, no state.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/ip_address.h"
#include "core/base/json.h"
#include "core/storage/settings.h"

namespace vpn_core {

// Server host name -> the address connecting chose for it, compared byte for byte. The preview passes none.
using ResolvedHosts = std::map<std::string, IpAddress>;
// The server hosts whose name connecting could not look up, with other servers left to use, compared byte for byte:
// the document dials none of them. The preview passes none.
using SkippedServers = std::set<std::string>;

inline constexpr std::array<std::string_view, 13> PRIVATE_IP_RANGES = {
    "0.0.0.0/8",     "10.0.0.0/8",     "100.64.0.0/10", "127.0.0.0/8",        "169.254.0.0/16",
    "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4",   "255.255.255.255/32", "::1/128",
    "fc00::/7",      "fe80::/10",      "ff00::/8",
};

inline constexpr std::array<std::string_view, 6> LOCAL_DOMAINS = {
    "full:localhost", "domain:local", "domain:lan", "domain:home.arpa", "domain:internal", "domain:localdomain",
};

inline constexpr std::string_view kXrayConfigLogTarget = "vpn_core::xray_config";

// {"loglevel": level}, with "access": "none" unless the level is exactly "info" or "debug".
Json xray_log(std::string_view level);

// The SOCKS and HTTP inbounds on 127.0.0.1, each with a copy of the sniffing object (or the default one).
Json xray_inbounds(const CoreSettings& settings, std::string_view socks_tag, std::string_view http_tag,
                   const std::optional<Json>& sniffing);

// streamSettings.sockopt.domainStrategy = "UseIP" unless already set, so Xray dials the address from "dns".
void add_use_ip_sockopt(Json& outbound);
// The same in stream settings themselves (an XHTTP download leg's); nothing for a value that is no object.
void add_use_ip_to_stream(Json& stream);

// Adds the resolved hosts that "dns"."hosts" lacks; an empty map changes nothing.
void xray_dns(Json& document, const ResolvedHosts& resolved_hosts);

// "stats", the outbound counters in "policy"."system" and the "metrics" listener on 127.0.0.1 under the tag. The core
// adds an outbound of that tag (without one, of "Metrics") that serves the listener's pages to whatever is routed to
// it: the tag must be one that no rule or balancer of the document reaches.
inline constexpr std::string_view kOwnMetricsTag = "metrics";
void xray_stats_policy(Json& document, std::uint16_t metrics_port, std::string_view metrics_tag);

}  // namespace vpn_core
