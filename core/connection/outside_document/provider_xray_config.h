#pragma once
// Template mode's own steps (build_provider_xray_config, outside_document.h): the provider's routing, balancers and
// servers stay, while the program takes over what it must own: the local inbounds and their ports, the log, the DNS
// entries of the servers it resolved and the statistics listener; the rules it adds send traffic to the provider's
// balancer or first server.

#include <array>
#include <string_view>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/connection/outside_document/document_routing.h"
#include "core/connection/outside_document/rule_conditions.h"

namespace vpn_core {

// The messenger that the setting telegramViaVpn names: its domains and its published address ranges.
inline constexpr std::array<std::string_view, 7> MESSENGER_DOMAINS = {
    "domain:telegram.org", "domain:t.me",         "domain:telegram.me",      "domain:telegra.ph",
    "domain:telesco.pe",   "domain:tdesktop.com", "domain:telegram-cdn.org",
};
inline constexpr std::array<std::string_view, 14> MESSENGER_IP_RANGES = {
    "91.105.192.0/23",    "91.108.4.0/22",      "91.108.8.0/22",      "91.108.12.0/22",  "91.108.16.0/22",
    "91.108.20.0/22",     "91.108.56.0/22",     "149.154.160.0/20",   "185.76.151.0/24", "2001:67c:4e8::/48",
    "2001:b28:f23c::/48", "2001:b28:f23d::/48", "2001:b28:f23f::/48", "2a0a:f280::/32",
};

// The inbound when it is an object whose "protocol" is exactly the word.
const Json* find_inbound_by_protocol(std::string_view protocol, const Json& inbound);

// The rule with "type" = "field" and the target's key set to its tag.
Json field_rule(Json rule, const RuleTarget& target);

// Whether global mode takes the rule out: its target can reach a freedom outbound (DocumentRouting::can_reach_freedom)
// and none of its conditions is narrow (narrow_conditions.h). The traffic it held then goes through the tunnel.
bool leaves_global_mode(const Json& rule, const DocumentRouting& routing);

}  // namespace vpn_core
