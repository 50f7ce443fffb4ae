/*
 * Turns a document's outbounds, balancers and routing rules into a directed graph, and answers
 * from it which outbounds can be used, what can lead to a freedom outbound, and which outbound
 * lies on a loop. The constructor's steps build on each other: outbounds and their sorted tags,
 * then balancers, then the graph, then the freedom marks. routing_edges_ holds the links that
 * apply to TCP and UDP alike, while edges_ adds where requests handed back by loopback outbounds
 * may go. looping_outbound builds its own graph from routing_edges_ on each call, with the two
 * networks kept apart.
 */
#include "core/connection/outside_document/document_routing.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <tuple>

#include "core/base/go_json_keys.h"

namespace vpn_core {
namespace {

const Json* find_object_field(const Json& object, std::string_view field) {
  const Json* value = find_field(object, field);
  return value && value->is_object() ? value : nullptr;
}

// A null object is accepted and gives null, so that lookups can be chained through sections that
// may be absent.
const Json* find_array_field(const Json* object, std::string_view field) {
  const Json* value = object ? find_field(*object, field) : nullptr;
  return value && value->is_array() ? value : nullptr;
}

// An empty text counts as absent, so an empty dialerProxy, proxySettings tag or fallbackTag names
// nothing.
std::optional<std::string> non_empty_text(const Json* object, std::string_view field) {
  const std::string* text = object ? find_text_field(*object, field) : nullptr;
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

// What outbounds the core dials this one's connections through.
std::vector<std::string> dialled_through(const Json& outbound) {
  std::vector<std::string> tags;
  const Json* stream = find_object_field(outbound, "streamSettings");
  const Json* sockopt = stream ? find_object_field(*stream, "sockopt") : nullptr;
  if (auto tag = non_empty_text(sockopt, "dialerProxy")) tags.push_back(std::move(*tag));
  if (auto tag = non_empty_text(find_object_field(outbound, "proxySettings"), "tag")) tags.push_back(std::move(*tag));
  return tags;
}

}  // namespace

DocumentRouting::DocumentRouting(const Json& document) : origin_(origin_of_inbounds(document)) {
  if (const Json* outbounds = find_array_field(&document, "outbounds")) {
    outbounds_.reserve(outbounds->size());
    for (const Json& outbound : *outbounds) {
      // Every element gets an entry, even without a readable protocol or tag, so an index into
      // outbounds_ is the element's position in the document and index 0 stays the default
      // outbound.
      Outbound read;
      read.protocol = outbound_protocol(outbound);
      if (const std::string* tag = find_text_field(outbound, "tag")) read.tag = *tag;
      read.dials_through = dialled_through(outbound);
      if (read.protocol == OutboundProtocol::Loopback) {
        const Json* settings = find_object_field(outbound, "settings");
        const std::string* tag = settings ? find_text_field(*settings, "inboundTag") : nullptr;
        // A loopback without an inboundTag gets the empty text rather than none, because the
        // presence of loopback_tag is what marks an outbound as a loopback later on.
        read.loopback_tag = tag ? *tag : std::string();
      }
      outbounds_.push_back(std::move(read));
    }
  }
  for (std::size_t index = 0; index < outbounds_.size(); ++index) {
    const std::optional<std::string>& tag = outbounds_[index].tag;
    // Without a tag an outbound cannot be named by a rule or a selector, so it is left out of both
    // indexes; it can still be reached as the default outbound.
    if (!tag || tag->empty()) continue;
    sorted_tags_.push_back({*tag, index});
    outbounds_by_tag_[*tag].push_back(index);
  }
  // Sorting by tag puts all tags with a common prefix side by side, which taken_by relies on; the
  // position breaks ties between equal tags.
  std::sort(sorted_tags_.begin(), sorted_tags_.end(), [](const TaggedOutbound& a, const TaggedOutbound& b) {
    return std::tie(a.tag, a.outbound) < std::tie(b.tag, b.outbound);
  });
  // Entry i counts the outbounds among the first i sorted tags that are not servers. For server,
  // freedom, server the list is 0, 0, 1, 1, so the last two tags hold 1 - 0 = 1 outbound that is
  // no server.
  non_servers_before_.reserve(sorted_tags_.size() + 1);
  non_servers_before_.push_back(0);
  for (const TaggedOutbound& tagged : sorted_tags_) {
    non_servers_before_.push_back(non_servers_before_.back() + (is_server(tagged.outbound) ? 0 : 1));
  }

  const Json* routing = find_object_field(document, "routing");
  if (const Json* balancers = find_array_field(routing, "balancers")) {
    for (const Json& balancer : *balancers) {
      Balancer read;
      if (balancer.is_object()) {
        if (const std::string* tag = find_text_field(balancer, "tag")) read.tag = *tag;
        if (const Json* selector = find_field(balancer, "selector")) {
          if (const auto selectors = core_text_list(*selector))
            read.selectors.assign(selectors->begin(), selectors->end());
        }
        read.fallback = non_empty_text(&balancer, "fallbackTag");
      }
      // Several balancers may share a tag, and all of them are kept under it. The position is
      // taken before the push below, so it is that of this balancer.
      if (read.tag) balancers_by_tag_[*read.tag].push_back(balancers_.size());
      balancers_.push_back(std::move(read));
    }
  }
  // An empty list stands in when there are no rules, since the graph still needs the links of
  // balancers and loopbacks.
  std::vector<Json> no_rules;
  const Json* rules = find_array_field(routing, "rules");
  build_graph(rules ? rules->get_ref<const Json::array_t&>() : no_rules);
  mark_freedom_reach();
}

bool DocumentRouting::is_server(std::size_t outbound) const {
  const auto& protocol = outbounds_[outbound].protocol;
  return protocol && dials_a_server(*protocol);
}

// The first outbound takes the requests that no rule catches; there is none only when the document
// has no outbounds.
std::optional<std::size_t> DocumentRouting::default_outbound() const {
  if (outbounds_.empty()) return std::nullopt;
  return 0;
}

const std::optional<std::string>& DocumentRouting::tag_of(std::size_t outbound) const {
  return outbounds_[outbound].tag;
}

// A selector takes every tag that begins with it. With the tags "de-1", "nl-1", "nl-2", "us" and
// the selector "nl", the lower bound is "nl-1" and the partition point is "us", which leaves the
// two in between. The empty selector takes every tagged outbound.
std::span<const DocumentRouting::TaggedOutbound> DocumentRouting::taken_by(std::string_view selector) const {
  const auto first = std::lower_bound(sorted_tags_.begin(), sorted_tags_.end(), selector,
                                      [](const TaggedOutbound& tagged, std::string_view s) { return tagged.tag < s; });
  const auto end = std::partition_point(first, sorted_tags_.end(),
                                        [&](const TaggedOutbound& tagged) { return tagged.tag.starts_with(selector); });
  return {first, end};
}

std::vector<std::size_t> DocumentRouting::selected_by(std::string_view selector) const {
  std::vector<std::size_t> selected;
  for (const TaggedOutbound& tagged : taken_by(selector)) selected.push_back(tagged.outbound);
  return selected;
}

// Compares two running counts instead of visiting the outbounds. A selector that takes nothing
// gives true, so callers must judge the empty case themselves.
bool DocumentRouting::selects_only_servers(std::string_view selector) const {
  const auto taken = taken_by(selector);
  const auto from = static_cast<std::size_t>(taken.data() - sorted_tags_.data());
  return non_servers_before_[from + taken.size()] == non_servers_before_[from];
}

// The span points into the index's own list, so it holds only as long as the index is unchanged;
// an unknown tag gives an empty one.
std::span<const std::size_t> DocumentRouting::tagged(
    const std::unordered_map<std::string, std::vector<std::size_t>>& index, std::string_view tag) const {
  const auto found = index.find(std::string(tag));
  if (found == index.end()) return {};
  return found->second;
}

// A target may name several nodes, as tags need not be unique. Balancer nodes follow the outbound
// nodes: with 3 outbounds, balancer 1 is node 4. Any key other than "outboundTag" is looked up
// among the balancers.
std::vector<DocumentRouting::Node> DocumentRouting::target_nodes(const RuleTarget& target) const {
  std::vector<Node> nodes;
  if (target.key == "outboundTag") {
    for (const std::size_t outbound : tagged(outbounds_by_tag_, target.tag)) nodes.push_back(outbound);
  } else {
    for (const std::size_t balancer : tagged(balancers_by_tag_, target.tag))
      nodes.push_back(outbounds_.size() + balancer);
  }
  return nodes;
}

// Numbers the nodes as outbounds first, then balancers, then one node for each loopback tag and
// each distinct selector. The other methods depend on this order: a node below outbounds_.size()
// is an outbound with that very index.
void DocumentRouting::build_graph(const std::vector<Json>& rules) {
  const std::size_t outbound_nodes = outbounds_.size();
  routing_edges_.resize(outbound_nodes + balancers_.size());
  // Adding a node may move the storage of routing_edges_, so the code below keeps node numbers and
  // indexes again after each call.
  auto new_node = [&] {
    routing_edges_.emplace_back();
    return routing_edges_.size() - 1;
  };

  for (std::size_t index = 0; index < outbound_nodes; ++index) {
    const auto& loopback_tag = outbounds_[index].loopback_tag;
    if (!loopback_tag) continue;
    // Loopbacks that hand back under the same tag share one node, because the rules treat their
    // requests alike.
    auto [entry, added] = inbound_tags_.try_emplace(*loopback_tag);
    if (added) entry->second.node = new_node();
    routing_edges_[index].push_back(entry->second.node);
  }

  for (std::size_t index = 0; index < balancers_.size(); ++index) {
    const Node balancer = outbound_nodes + index;
    for (const std::string& selector : balancers_[index].selectors) {
      // A selector used by many balancers is expanded once. Ten balancers sharing a selector that
      // takes 50 outbounds cost 50 links plus 10, not 500.
      auto [entry, added] = selector_nodes_.try_emplace(selector, 0);
      if (added) {
        entry->second = new_node();
        for (const TaggedOutbound& taken : taken_by(selector)) routing_edges_[entry->second].push_back(taken.outbound);
      }
      routing_edges_[balancer].push_back(entry->second);
    }
    // A fallbackTag that names no outbound adds no link, and the default outbound does not step in
    // for it; that happens only when the tag is absent or empty.
    if (const auto& fallback = balancers_[index].fallback) {
      for (const std::size_t outbound : tagged(outbounds_by_tag_, *fallback))
        routing_edges_[balancer].push_back(outbound);
    } else if (const auto first = default_outbound()) {
      routing_edges_[balancer].push_back(*first);
    }
  }

  rule_targets_.reserve(rules.size());
  // Each rule gets an element, none where it has no readable target, so that rule_targets_ can be
  // indexed by rule number and its size is the number of rules.
  for (const Json& rule : rules) rule_targets_.push_back(rule.is_object() ? rule_target(rule) : std::nullopt);
  // Only loopbacks send requests through the rules again, so without them the rules' conditions
  // need not be read.
  if (!inbound_tags_.empty()) read_rules_for_inbound_tags(rules);
  add_handed_back_edges();
}

// Works out, for each loopback tag and network, which rules may take a request handed back under
// it and which one surely ends the search. Arrays of two are indexed by the udp flag, so 0 is TCP
// and 1 is UDP.
void DocumentRouting::read_rules_for_inbound_tags(const std::vector<Json>& rules) {
  // The first rule for every tag that surely holds for every request of each network.
  std::array<std::optional<std::size_t>, 2> first_for_any_tag;
  rule_reaches_.reserve(rules.size());
  for (std::size_t index = 0; index < rules.size(); ++index) {
    const Json& rule = rules[index];
    // This comes before the check for an object, so that rule_reaches_ stays in step with the rule
    // numbers.
    rule_reaches_.push_back(reach_apart_from_inbound(rule, origin_));
    if (!rule.is_object()) continue;
    const RuleReach& reach = rule_reaches_.back();
    const auto named = inbound_tags_of(rule);
    // An inboundTag condition that names no tag is none, as far as a loop can tell.
    if (!named || named->empty()) {
      rules_for_every_tag_.push_back(index);
      const Json* condition = find_field(rule, "inboundTag");
      // A condition that is present but names no readable tag still puts the rule among those for
      // every tag, yet it is not certain to match, so such a rule cannot become a catching one.
      const bool no_condition = !condition || condition->is_null() || (condition->is_array() && condition->empty());
      for (const bool udp : {false, true}) {
        if (no_condition && reach.of(udp) == Reach::Every && !first_for_any_tag[udp]) first_for_any_tag[udp] = index;
      }
      continue;
    }
    for (const std::string& tag : *named) {
      const auto found = inbound_tags_.find(tag);
      if (found == inbound_tags_.end()) continue;
      InboundTag& inbound = found->second;
      // A rule that lists the same tag twice is recorded once. Looking at the last element is
      // enough, as rules are read in ascending order.
      if (!inbound.naming_rules.empty() && inbound.naming_rules.back().rule == index) continue;
      const Reach inbound_reach = inbound_reach_for(rule, tag);
      inbound.naming_rules.push_back({index, inbound_reach});
      for (const bool udp : {false, true}) {
        // A rule catches the tag only when both its tag condition and its other conditions hold
        // for every request; the first such rule wins, since later ones are not reached.
        if (inbound_reach == Reach::Every && reach.of(udp) == Reach::Every && !inbound.catching_rule[udp])
          inbound.catching_rule[udp] = index;
      }
    }
  }
  for (auto& [tag, inbound] : inbound_tags_) {
    for (const bool udp : {false, true}) {
      if (!first_for_any_tag[udp]) continue;
      // The earlier of the two rules ends the search: a tag caught by its own rule 7 and by the
      // general rule 4 gets 4, and a tag without one of its own gets the general one.
      inbound.catching_rule[udp] =
          std::min(inbound.catching_rule[udp].value_or(*first_for_any_tag[udp]), *first_for_any_tag[udp]);
    }
  }
}

// Extends a copy of the routing links, leaving routing_edges_ as it was for looping_outbound.
// Rules whose reach is Some are left out here, whereas looping_outbound counts them.
void DocumentRouting::add_handed_back_edges() {
  edges_ = routing_edges_;
  if (inbound_tags_.empty()) return;
  // For each network, the rules for every tag that may hold for all of its requests are a chain that each inbound
  // tag enters at the last of them up to its catching rule, so that they are walked once for all tags.
  for (const bool udp : {false, true}) {
    std::vector<std::size_t> chain_rules;
    std::vector<Node> chain;
    for (const std::size_t rule : rules_for_every_tag_) {
      if (rule_reaches_[rule].of(udp) == Reach::Some) continue;
      std::vector<Node>& next = edges_.emplace_back();
      // Each link leads to the one before it, so entering the chain at one link also passes
      // through all earlier rules.
      if (!chain.empty()) next.push_back(chain.back());
      if (const auto& target = rule_targets_[rule]) {
        for (const Node node : target_nodes(*target)) next.push_back(node);
      }
      chain_rules.push_back(rule);
      chain.push_back(edges_.size() - 1);
    }
    for (const auto& [tag, inbound] : inbound_tags_) {
      const auto& catching = inbound.catching_rule[udp];
      // The end is one past the catching rule, so that rule's own target is included; without one,
      // every rule is considered.
      const std::size_t end = catching ? *catching + 1 : rule_targets_.size();
      std::vector<Node>& next = edges_[inbound.node];
      for (const NamingRule& naming : inbound.naming_rules) {
        // Naming rules are in ascending order, so the first one past the end finishes the search.
        if (naming.rule >= end) break;
        if (std::min(naming.inbound, rule_reaches_[naming.rule].of(udp)) == Reach::Some) continue;
        if (const auto& target = rule_targets_[naming.rule]) {
          for (const Node node : target_nodes(*target)) next.push_back(node);
        }
      }
      // With chain rules 1, 4 and 6 and catching rule 4, the end is 5 and two links lie before it.
      // The tag then enters at the link of rule 4, which leads on to that of rule 1.
      const auto links = std::lower_bound(chain_rules.begin(), chain_rules.end(), end) - chain_rules.begin();
      if (links > 0) next.push_back(chain[static_cast<std::size_t>(links) - 1]);
      // Without a catching rule a request may pass every rule, and it then goes to the default
      // outbound.
      if (!catching) {
        if (const auto first = default_outbound()) next.push_back(*first);
      }
    }
  }
}

// Walks the links backwards from the freedom outbounds, so one pass marks every node with a path
// to one of them. A node is queued only when first marked, which ends the walk on loops too. Links
// through dials_through are not part of edges_ and do not count here.
void DocumentRouting::mark_freedom_reach() {
  std::vector<std::vector<Node>> reverse(edges_.size());
  for (Node from = 0; from < edges_.size(); ++from) {
    for (const Node to : edges_[from]) reverse[to].push_back(from);
  }
  reaches_freedom_.assign(edges_.size(), false);
  std::deque<Node> waiting;
  for (std::size_t index = 0; index < outbounds_.size(); ++index) {
    if (outbounds_[index].protocol != OutboundProtocol::Freedom) continue;
    reaches_freedom_[index] = true;
    waiting.push_back(index);
  }
  while (!waiting.empty()) {
    const Node node = waiting.front();
    waiting.pop_front();
    for (const Node from : reverse[node]) {
      if (reaches_freedom_[from]) continue;
      reaches_freedom_[from] = true;
      waiting.push_back(from);
    }
  }
}

// An unknown tag gives false, and when several balancers share the tag, each must pass. Both what
// the selectors take and where the balancer falls back to have to be servers.
bool DocumentRouting::balancer_hands_only_to_servers(std::string_view balancer_tag) const {
  const auto balancers = tagged(balancers_by_tag_, balancer_tag);
  if (balancers.empty()) return false;
  auto only_servers = [&](std::span<const std::size_t> outbounds) {
    // The check for emptiness is needed because all_of is true for an empty list, and a fallback
    // tag that names no outbound must not pass.
    return !outbounds.empty() &&
           std::all_of(outbounds.begin(), outbounds.end(), [&](std::size_t outbound) { return is_server(outbound); });
  };
  return std::all_of(balancers.begin(), balancers.end(), [&](std::size_t index) {
    const Balancer& balancer = balancers_[index];
    const bool selections = std::all_of(balancer.selectors.begin(), balancer.selectors.end(),
                                        [&](const std::string& selector) { return selects_only_servers(selector); });
    if (balancer.fallback) return selections && only_servers(tagged(outbounds_by_tag_, *balancer.fallback));
    const auto first = default_outbound();
    return selections && first && is_server(*first);
  });
}

// None has two meanings here: there are no balancers, or the first one has no tag.
std::optional<std::string> DocumentRouting::first_balancer_tag() const {
  if (balancers_.empty()) return std::nullopt;
  return balancers_.front().tag;
}

bool DocumentRouting::can_reach_freedom(const RuleTarget& target) const {
  const std::vector<Node> nodes = target_nodes(target);
  return std::any_of(nodes.begin(), nodes.end(), [&](Node node) { return reaches_freedom_[node]; });
}

const std::optional<std::string>& DocumentRouting::loopback_tag_of(std::size_t outbound) const {
  return outbounds_[outbound].loopback_tag;
}

std::optional<std::size_t> DocumentRouting::looping_outbound() const {
  // The routing graph once for TCP and once for UDP requests, each with what a request handed back may meet, and
  // the outbounds each outbound dials through, whose dials may be of either network. The rules for every tag are a
  // chain that each inbound tag enters at the last of them up to its catching rule, so that they are walked once
  // for all tags.
  const std::size_t per_network = routing_edges_.size();
  // Nodes of the TCP copy come first, those of the UDP copy follow, and the rule chains are
  // appended after both. With 10 nodes for each network, outbound 3 is node 3 for TCP and node 13
  // for UDP.
  std::vector<std::vector<Node>> graph(2 * per_network);
  for (const bool udp : {false, true}) {
    const std::size_t offset = udp ? per_network : 0;
    for (Node node = 0; node < per_network; ++node) {
      for (const Node next : routing_edges_[node]) graph[offset + node].push_back(offset + next);
    }
    for (std::size_t outbound = 0; outbound < outbounds_.size(); ++outbound) {
      for (const std::string& tag : outbounds_[outbound].dials_through) {
        for (const std::size_t through : tagged(outbounds_by_tag_, tag)) {
          // A dial may be of either network whatever the request was, so both copies of the
          // outbound link to both copies of the one it dials through.
          graph[offset + outbound].push_back(through);
          graph[offset + outbound].push_back(per_network + through);
        }
      }
    }
  }
  for (const bool udp : {false, true}) {
    const std::size_t offset = udp ? per_network : 0;
    // Taken before any link is added, so the link for element k of rules_for_every_tag_ is node
    // chain + k. That works because no rule is skipped in the loop below.
    const Node chain = graph.size();
    for (std::size_t link = 0; link < rules_for_every_tag_.size(); ++link) {
      std::vector<Node>& next = graph.emplace_back();
      if (link > 0) next.push_back(chain + link - 1);
      if (const auto& target = rule_targets_[rules_for_every_tag_[link]]) {
        for (const Node node : target_nodes(*target)) next.push_back(offset + node);
      }
    }
    for (const auto& [tag, inbound] : inbound_tags_) {
      const auto& catching = inbound.catching_rule[udp];
      const std::size_t end = catching ? *catching + 1 : rule_targets_.size();
      // The reference is taken after this network's links are appended; adding nodes to the graph
      // while it is in use would leave it dangling.
      std::vector<Node>& next = graph[offset + inbound.node];
      for (const NamingRule& naming : inbound.naming_rules) {
        if (naming.rule >= end) break;
        if (const auto& target = rule_targets_[naming.rule]) {
          for (const Node node : target_nodes(*target)) next.push_back(offset + node);
        }
      }
      // This searches the rule list itself, whose positions match the links one to one.
      const auto links = std::lower_bound(rules_for_every_tag_.begin(), rules_for_every_tag_.end(), end) -
                         rules_for_every_tag_.begin();
      if (links > 0) next.push_back(chain + static_cast<std::size_t>(links) - 1);
      if (!catching) {
        if (const auto first = default_outbound()) next.push_back(offset + *first);
      }
    }
  }
  return first_outbound_on_a_cycle(graph, per_network);
}

// A depth-first search with its own stack, so that a long chain of rules does not deepen the call
// stack. Meeting a node that is still on the current path proves a cycle. The result comes from
// the first cycle found, which need not hold the lowest outbound of all cycles.
std::optional<std::size_t> DocumentRouting::first_outbound_on_a_cycle(const std::vector<std::vector<Node>>& graph,
                                                                      std::size_t nodes_per_network) const {
  enum class Seen : std::uint8_t { Not, OnPath, Done };
  std::vector<Seen> seen(graph.size(), Seen::Not);
  struct Step {
    Node node;
    std::size_t next_edge;
  };
  // The outbound a node of either network's routing stands for.
  const auto outbound_of = [&](Node node) -> std::optional<std::size_t> {
    if (node >= 2 * nodes_per_network) return std::nullopt;
    // Both copies of an outbound map to the same index: with 10 nodes for each network, node 13
    // gives 3.
    const std::size_t index = node % nodes_per_network;
    if (index >= outbounds_.size()) return std::nullopt;
    return index;
  };
  std::vector<Step> path;
  for (const std::size_t offset : {std::size_t{0}, nodes_per_network}) {
    for (Node start = offset; start < offset + outbounds_.size(); ++start) {
      // An outbound without links cannot lie on a cycle, and one already visited has had
      // everything behind it searched.
      if (graph[start].empty() || seen[start] != Seen::Not) continue;
      seen[start] = Seen::OnPath;
      path.push_back({start, 0});
      while (!path.empty()) {
        Step& step = path.back();
        if (step.next_edge == graph[step.node].size()) {
          seen[step.node] = Seen::Done;
          path.pop_back();
          continue;
        }
        // The position is advanced before the next node is pushed, so the search resumes at the
        // following link when it returns here. The push may also move the path's storage, so
        // `step` must not be used after it.
        const Node next = graph[step.node][step.next_edge++];
        if (seen[next] == Seen::Done) continue;
        if (seen[next] == Seen::OnPath) {
          // The cycle is the path from next on. It passes an outbound (balancers, selectors and the chain of rules
          // lead only onwards), and its first loopback names it, else its first outbound.
          auto on_cycle = std::find_if(path.begin(), path.end(), [&](const Step& s) { return s.node == next; });
          std::optional<std::size_t> first;
          std::optional<std::size_t> first_loopback;
          for (; on_cycle != path.end(); ++on_cycle) {
            const auto outbound = outbound_of(on_cycle->node);
            if (!outbound) continue;
            // On a cycle through outbounds 2, 5 and 3, the answer is 5 when only 5 is a loopback,
            // and 2 when none of them is.
            first = std::min(first.value_or(*outbound), *outbound);
            if (outbounds_[*outbound].loopback_tag)
              first_loopback = std::min(first_loopback.value_or(*outbound), *outbound);
          }
          return first_loopback ? first_loopback : first;
        }
        seen[next] = Seen::OnPath;
        path.push_back({next, 0});
      }
    }
  }
  return std::nullopt;
}

// Walks forward from the default outbound and from the target of each rule, whatever the rule's
// conditions are, so an outbound counts as usable as soon as some rule names a way to it. The
// result has one element for each outbound, in document order.
std::vector<bool> DocumentRouting::usable_outbounds() const {
  std::vector<bool> reached(edges_.size(), false);
  std::deque<Node> waiting;
  auto reach = [&](Node node) {
    if (reached[node]) return;
    reached[node] = true;
    waiting.push_back(node);
  };
  if (const auto first = default_outbound()) reach(*first);
  for (const std::optional<RuleTarget>& target : rule_targets_) {
    if (!target) continue;
    for (const Node node : target_nodes(*target)) reach(node);
  }
  while (!waiting.empty()) {
    const Node node = waiting.front();
    waiting.pop_front();
    for (const Node next : edges_[node]) reach(next);
    // Balancers, selectors, tags and chain links have no entry in outbounds_, so only real
    // outbounds go on to what they dial through.
    if (node >= outbounds_.size()) continue;
    for (const std::string& tag : outbounds_[node].dials_through) {
      for (const std::size_t outbound : tagged(outbounds_by_tag_, tag)) reach(outbound);
    }
  }
  // Outbounds have the lowest node numbers, so cutting the list to their count leaves exactly
  // their marks.
  reached.resize(outbounds_.size());
  return reached;
}

}  // namespace vpn_core
