#pragma once
// A routing rule of an Xray document as the core reads it: where it sends what it matches, and whether its
// conditions hold for every request that some inbounds hand to routing. Keys are read as the core reads them
// (go_json_keys.h); a condition given as null is no condition, as Go decodes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ip_address.h"
#include "core/base/json.h"

namespace vpn_core {

// Where a rule sends its traffic: ("balancerTag" or "outboundTag", tag).
struct RuleTarget {
  std::string key;
  std::string tag;
  bool operator==(const RuleTarget&) const = default;
};

// A list of texts as the core's string lists read it: an array of texts, or one text split at every ",". None for
// any other value.
std::optional<std::vector<std::string_view>> core_text_list(const Json& value);

// "outboundTag" when it is a text that is not empty, else "balancerTag" on the same terms, else none.
std::optional<RuleTarget> rule_target(const Json& rule);

// What the requests of some inbounds have in common: their tags, the addresses they listen on, which are also the
// addresses their requests come from (they listen on loopback), and their ports.
struct RequestOrigin {
  std::vector<std::string> inbound_tags;
  std::vector<IpAddress> addresses;
  std::vector<std::uint16_t> ports;
};

// The inbounds of the document; an inbound without a text tag adds an empty tag, which no rule names.
RequestOrigin origin_of_inbounds(const Json& document);

// The tags of the rule's inboundTag condition (a list, or a text of tags joined by ","); none without the condition.
std::optional<std::vector<std::string>> inbound_tags_of(const Json& rule);

// Whether every condition of the rule but inboundTag holds for every TCP request, or for every UDP request, from the
// origin: destination and source ports that cover 1-65535 (in one range or in pieces), destination addresses that
// cover all of IPv4 and IPv6, source and local addresses and local ports that hold the origin's, a network that
// names tcp or udp. Any other condition (a domain, a protocol, a user, ...) holds only for some requests.
bool holds_apart_from_inbound(const Json& rule, const RequestOrigin& origin);

// The same, with an inboundTag condition, if any, naming every tag of the origin.
bool catches_every_request(const Json& rule, const RequestOrigin& origin);

}  // namespace vpn_core
