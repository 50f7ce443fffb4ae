/*
 * Puts a rule against this computer's addresses at the head of each freedom outbound's final
 * rules, and finds those rule lists for code that reads or rewrites them. The written rule and the
 * address test draw on the same ranges, so what is judged to be this computer is also what gets
 * blocked.
 */
#include "core/connection/outside_document/final_rules.h"

#include <variant>

#include "core/base/go_json_keys.h"
#include "core/connection/outside_document/ip_ranges.h"
#include "core/connection/outside_document/outbound_protocol.h"

namespace vpn_core {
namespace {

// One template serves both the const and the mutable document. The pointers lead into the document
// and stay valid only until the objects and arrays holding the lists change. A value is gathered
// whatever its kind, so a caller may meet one that is no array.
template <typename Document, typename List>
void collect_final_rule_lists(Document& document, std::vector<List*>& lists) {
  if (!document.is_object()) return;
  for (const std::string& outbounds_key : field_keys(document, "outbounds")) {
    auto& outbounds = document[outbounds_key];
    if (!outbounds.is_array()) continue;
    for (auto& outbound : outbounds) {
      if (!is_outbound_of(outbound, OutboundProtocol::Freedom)) continue;
      for (const std::string& settings_key : field_keys(outbound, "settings")) {
        auto& settings = outbound[settings_key];
        for (const std::string& rules_key : field_keys(settings, "finalRules")) lists.push_back(&settings[rules_key]);
      }
    }
  }
}

// Names in `removed` the member that reads as the field when it is of another kind than the program makes it.
void name_other_kind(const Json& object, std::string_view field, Json::value_t kind, std::string_view place,
                     RemovedKeys& removed) {
  if (const Json* value = find_field(object, field); value && value->type() != kind) {
    removed.add(member_place(place, field_keys(object, field).back()));
  }
}

}  // namespace

bool is_this_computer(const IpAddress& address) {
  if (const auto* v6 = std::get_if<Ipv6>(&address)) {
    if (const auto mapped = to_ipv4_mapped(*v6)) return is_this_computer(*mapped);
  }
  for (const std::string_view text : THIS_COMPUTER_RANGES) {
    if (const auto range = parse_range_entry(text); range && in_range(address, *range)) return true;
  }
  return false;
}

Json this_computer_block() {
  Json ranges = Json::array();
  for (const std::string_view text : THIS_COMPUTER_RANGES) ranges.push_back(std::string(text));
  return {{"action", "block"}, {"ip", std::move(ranges)}};
}

std::vector<const Json*> final_rule_lists(const Json& document) {
  std::vector<const Json*> lists;
  collect_final_rule_lists(document, lists);
  return lists;
}

std::vector<Json*> final_rule_lists(Json& document) {
  std::vector<Json*> lists;
  collect_final_rule_lists(document, lists);
  return lists;
}

bool has_freedom_outbound(const Json& document) {
  const Json* outbounds = document.is_object() ? find_field(document, "outbounds") : nullptr;
  if (!outbounds || !outbounds->is_array()) return false;
  for (const Json& outbound : *outbounds) {
    if (is_outbound_of(outbound, OutboundProtocol::Freedom)) return true;
  }
  return false;
}

// The rule is inserted without looking for an earlier one, so a second call on the same document
// adds it again.
void block_this_computer(Json& document, RemovedKeys& removed) {
  (void)for_each_outbound(document, [&](Json& outbound, const std::string& place) -> Result<void> {
    if (!is_outbound_of(outbound, OutboundProtocol::Freedom)) return {};
    // Must come before field_object, which puts an object in place of a value of another kind;
    // afterwards there would be nothing left to name. The same order holds for the final rules
    // below.
    name_other_kind(outbound, "settings", Json::value_t::object, place, removed);
    Json& settings = field_object(outbound, "settings");
    // The member exists by now, so the list of keys is not empty and back() is valid.
    const std::string settings_at = member_place(place, field_keys(outbound, "settings").back());
    name_other_kind(settings, "finalRules", Json::value_t::array, settings_at, removed);
    Json& rules = field_array(settings, "finalRules");
    rules.insert(rules.begin(), this_computer_block());
    return {};
  });
}

}  // namespace vpn_core
