#pragma once
// An Xray document's routing as the core routes a request. The first rule whose every condition holds wins, and its
// target is an outbound tag or a balancer. A balancer hands the request to one of the outbounds whose tags begin
// with one of its selectors ("" takes every tag), else to its fallbackTag, and without a fallback to the default
// outbound, the first one. A loopback outbound hands the request back to routing under its settings.inboundTag.
// Outbounds also dial through others: sockopt.dialerProxy and proxySettings.tag name them.
//
// Built once over the document, with lookups by tag and the tags in sorted order, so that every question below
// costs no more than the part of the document it is about. The reader keeps copies of what it read: the document
// may change afterwards.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/json.h"
#include "core/connection/outside_document/outbound_protocol.h"
#include "core/connection/outside_document/rule_conditions.h"

namespace vpn_core {

class DocumentRouting {
 public:
  // Rules are followed for requests from the document's own inbounds (origin_of_inbounds).
  explicit DocumentRouting(const Json& document);

  std::size_t outbound_count() const { return outbounds_.size(); }
  bool is_server(std::size_t outbound) const;
  // The outbound's text "tag", an empty one included.
  const std::optional<std::string>& tag_of(std::size_t outbound) const;
  // The core's default outbound: the first one. None without outbounds.
  std::optional<std::size_t> default_outbound() const;

  // The outbounds that a selector takes, in the order of their tags; an outbound without a tag is never taken.
  std::vector<std::size_t> selected_by(std::string_view selector) const;
  // Whether every outbound the selector takes is a server outbound (true when it takes none).
  bool selects_only_servers(std::string_view selector) const;

  // Whether every outbound the balancer of that tag can hand a request to is a server outbound: what its selectors
  // take, and its fallback, or without a fallback the default outbound. A fallback that names no outbound is no
  // server. False for a tag no balancer has.
  bool balancer_hands_only_to_servers(std::string_view balancer_tag) const;
  // The tag of the first balancer, when it has a text tag.
  std::optional<std::string> first_balancer_tag() const;

  // Whether a request sent to the target can leave by a freedom outbound: straight, through a balancer, or through a
  // loopback outbound whose inbound tag routing sends there. A request handed back meets, TCP and UDP apart, every
  // rule for its tag that may hold for all such requests (Reach::Unsure or Every), up to the first that surely does,
  // else the default outbound. Loops end.
  bool can_reach_freedom(const RuleTarget& target) const;

  // An outbound the core would follow without end: a loopback that can be handed its own request again, straight
  // or through other loopbacks, balancers and the dialer chains of what they hand to, else an outbound whose dialer
  // chain (dialerProxy, proxySettings) comes back to itself. A loopback on the loop is named first. Counted as the
  // core might route, TCP and UDP apart (a loopback hands a request back as it came): every rule that may hold for a
  // request handed back under an inbound tag (one whose inboundTag condition names the tag, or that has none), up to
  // the first that surely holds for every such request of that network, else the default outbound. None when nothing
  // loops.
  std::optional<std::size_t> looping_outbound() const;
  // The settings.inboundTag a loopback outbound hands requests back under; none for other outbounds.
  const std::optional<std::string>& loopback_tag_of(std::size_t outbound) const;

  // The outbounds a request can ever use: the default outbound, what the targets of the rules hand to, and the
  // outbounds these dial through, followed to the end.
  std::vector<bool> usable_outbounds() const;

  const RequestOrigin& origin() const { return origin_; }

 private:
  // Nodes of the routing graph: the outbounds, then the balancers, then the inbound tags a loopback hands back to and
  // the selectors.
  using Node = std::size_t;

  struct Outbound {
    std::optional<OutboundProtocol> protocol;
    std::optional<std::string> tag;
    std::vector<std::string> dials_through;
    std::optional<std::string> loopback_tag;
  };
  struct Balancer {
    std::optional<std::string> tag;
    std::vector<std::string> selectors;
    std::optional<std::string> fallback;
  };
  // A rule that names an inbound tag, and how its inboundTag condition holds for that tag.
  struct NamingRule {
    std::size_t rule = 0;
    Reach inbound = Reach::Some;
  };
  // An inbound tag a loopback hands requests back under, and the rules such a request may meet, by index: those that
  // name the tag, and for TCP and for UDP requests the first that surely holds for every such request.
  struct InboundTag {
    Node node = 0;
    std::vector<NamingRule> naming_rules;
    std::array<std::optional<std::size_t>, 2> catching_rule;
  };
  struct TaggedOutbound {
    std::string tag;
    std::size_t outbound;
  };

  std::span<const TaggedOutbound> taken_by(std::string_view selector) const;
  std::vector<Node> target_nodes(const RuleTarget& target) const;
  std::span<const std::size_t> tagged(const std::unordered_map<std::string, std::vector<std::size_t>>& index,
                                      std::string_view tag) const;
  void build_graph(const std::vector<Json>& rules);
  void read_rules_for_inbound_tags(const std::vector<Json>& rules);
  void add_handed_back_edges();
  void mark_freedom_reach();
  std::optional<std::size_t> first_outbound_on_a_cycle(const std::vector<std::vector<Node>>& graph,
                                                       std::size_t nodes_per_network) const;

  RequestOrigin origin_;
  std::vector<Outbound> outbounds_;
  std::vector<Balancer> balancers_;
  std::vector<TaggedOutbound> sorted_tags_;
  // The count of outbounds that are no server among sorted_tags_[0, i).
  std::vector<std::size_t> non_servers_before_;
  std::unordered_map<std::string, std::vector<std::size_t>> outbounds_by_tag_;
  std::unordered_map<std::string, std::vector<std::size_t>> balancers_by_tag_;
  std::vector<std::optional<RuleTarget>> rule_targets_;

  std::unordered_map<std::string, Node> selector_nodes_;
  std::unordered_map<std::string, InboundTag> inbound_tags_;
  // The rules whose inboundTag condition names no tag, which may hold for a request handed back under any tag.
  std::vector<std::size_t> rules_for_every_tag_;
  // Each rule's reach apart from its inboundTag condition, read when some loopback hands requests back.
  std::vector<RuleReach> rule_reaches_;
  // Routing without what a request handed back meets: outbounds to the tags they hand back under, balancers to what
  // they pick. edges_ adds what it meets (can_reach_freedom).
  std::vector<std::vector<Node>> routing_edges_;
  std::vector<std::vector<Node>> edges_;
  std::vector<bool> reaches_freedom_;
};

}  // namespace vpn_core
