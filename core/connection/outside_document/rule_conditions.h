#pragma once
// A routing rule of an Xray document as the core reads it: where it sends what it matches, and how far its
// conditions reach among the requests that some inbounds hand to routing, TCP and UDP apart. Keys are read as the
// core reads them (go_json_keys.h) and values as its decoder reads them: a condition given as null, or as an empty
// list or object, is no condition (the router builds one only for a list with elements).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Ports from, to.
using PortRange = std::pair<unsigned, unsigned>;

// A port list as the core decodes it: a number (one port; 0 is none), or a text of ports and "from-to" ranges joined
// by ",", each piece trimmed of white space. A piece the core could not read in advance ("env:...") counts for no
// port. None for a list the core refuses.
std::optional<std::vector<PortRange>> port_ranges(const Json& value);

// "outboundTag" when it is a text that is not empty, else "balancerTag" on the same terms, else none.
std::optional<RuleTarget> rule_target(const Json& rule);

// What the requests of some inbounds have in common: their tags, the addresses they listen on, which are also the
// addresses their requests come from (they listen on loopback), and their ports. They are SOCKS and HTTP inbounds:
// their requests carry no user and a VLESS route of 0.
struct RequestOrigin {
  std::vector<std::string> inbound_tags;
  std::vector<IpAddress> addresses;
  std::vector<std::uint16_t> ports;
};

// The inbounds of the document; an inbound without a text tag adds an empty tag, which no rule names.
RequestOrigin origin_of_inbounds(const Json& document);

// How far conditions reach among the requests of one network (TCP or UDP) from an origin. Unsure: they hold for
// every request that carries a name, or for every request to an address, or the program cannot tell how the core
// reads them; the loop check does not take such a rule for a catch-all.
enum class Reach : std::uint8_t { Some, Unsure, Every };

struct RuleReach {
  Reach tcp = Reach::Every;
  Reach udp = Reach::Every;
  void limit(Reach both) { limit(both, both); }
  void limit(Reach tcp_reach, Reach udp_reach) {
    tcp = std::min(tcp, tcp_reach);
    udp = std::min(udp, udp_reach);
  }
  Reach of(bool udp_request) const { return udp_request ? udp : tcp; }
  // The rule may hold for every request of one network or the other.
  bool may_catch_all() const { return tcp != Reach::Some || udp != Reach::Some; }
};

// The tags an inboundTag condition may name, each piece as written and trimmed of white space; none without the
// condition. An empty list is a condition that names no tag.
std::optional<std::vector<std::string>> inbound_tags_of(const Json& rule);

// Whether the rule's inboundTag condition holds for every request handed to routing under the tag (as written;
// Unsure when only a piece trimmed of white space names it). Every without the condition.
Reach inbound_reach_for(const Json& rule, std::string_view tag);

// How far every condition of the rule but inboundTag reaches among the origin's requests: destination and source
// ports that cover 1-65535, local ports and addresses and source addresses that hold the origin's, a network that
// names tcp or udp, an "ip" list that takes every public address and a domain list that takes every name (both
// Unsure), a localOS naming the system the core runs on, a vlessRoute that takes 0, and any condition the core takes
// for none. Any other condition (a narrow domain, a protocol, a user, ...) holds only for some requests.
RuleReach reach_apart_from_inbound(const Json& rule, const RequestOrigin& origin);

// The same with the inboundTag condition, if any, for every tag of the origin.
RuleReach reach_of(const Json& rule, const RequestOrigin& origin);

// Whether the rule may hold for every request of the origin, of TCP or of UDP.
inline bool catches_every_request(const Json& rule, const RequestOrigin& origin) {
  return reach_of(rule, origin).may_catch_all();
}

}  // namespace vpn_core
