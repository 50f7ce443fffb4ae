#pragma once
// Freedom's own final check. Only the core sees where a name leads when a request is made (the document's dns.hosts,
// its DNS servers, the system's resolver), so the program cannot judge every destination a provider's rule sends to
// freedom. From Xray 26.5.3 on, a freedom outbound checks the very address it is about to dial, after its own lookup,
// against its settings' "finalRules" in order, and the first rule that matches decides, for TCP and for every UDP
// packet. Every freedom outbound of a provider's document ("freedom" or "direct", as the core lowers the protocol)
// therefore gets, first, a rule that blocks this computer on every port and network: whatever name, answer or rule
// of the provider's leads a request there, the core refuses the dial. The provider's own final rules follow it, read
// as its routing is (their lists by reference through geo_lists.h, their ports through environment_values.h). The
// user's own network by address stays as the provider's routing sends it: only this computer is blocked. An older
// core drops the key unread ("ipsBlocked", the key before it, is left as the provider wrote it: it can only block).

#include <array>
#include <string_view>
#include <vector>

#include "core/base/ip_address.h"
#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// The first Xray release that reads a freedom outbound's "finalRules".
inline constexpr std::string_view kFinalRulesXrayVersion = "26.5.3";

// This computer's addresses as the final rule names them.
inline constexpr std::array<std::string_view, 4> THIS_COMPUTER_RANGES = {"127.0.0.0/8", "::1", "0.0.0.0/8", "::"};

// Whether the address is in THIS_COMPUTER_RANGES, an IPv4-mapped one read as its IPv4 address (as the core's
// matchers read it).
bool is_this_computer(const IpAddress& address);

// {"action": "block", "ip": THIS_COMPUTER_RANGES}: no network or port, which takes them all.
Json this_computer_block();

// Every freedom outbound's final rules, under every spelling of outbounds, settings and finalRules.
std::vector<const Json*> final_rule_lists(const Json& document);
std::vector<Json*> final_rule_lists(Json& document);

bool has_freedom_outbound(const Json& document);

// Puts this_computer_block first in every freedom outbound's final rules, under the provider's spelling of settings
// and finalRules. Settings that are missing or no object become an object, final rules that are no list a list;
// what they held is named in `removed`.
void block_this_computer(Json& document, RemovedKeys& removed);

}  // namespace vpn_core
