/*
 * Filters a document by allowlists, first its top-level sections and then the members of its
 * routing rules, and reports the place of what it drops in `removed`. Keys are compared through
 * is_field_key, so each spelling it accepts for a listed name stays. The two entry points do not
 * depend on each other's order.
 */
#include "core/connection/outside_document/kept_keys.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include "core/base/go_json_keys.h"

namespace vpn_core {
namespace {

constexpr std::string_view kKnownSections[] = {
    "routing", "dns",     "outbounds", "policy",   "observatory", "burstObservatory",
    "fakeDns", "version", "log",       "inbounds", "stats",       "metrics"};

// What the core's routing reads of a rule to decide whether it matches.
constexpr std::string_view kRuleConditions[] = {
    "domain",     "domains",    "ip",       "port",  "network", "sourceIP",  "source",  "sourcePort", "user",
    "vlessRoute", "inboundTag", "protocol", "attrs", "localIP", "localPort", "process", "localOS"};
// Where a matched rule sends its traffic, and what names the rule.
constexpr std::string_view kRuleOthers[] = {"type", "ruleTag", "outboundTag", "balancerTag"};

bool is_one_of(std::string_view key, std::span<const std::string_view> fields) {
  return std::any_of(fields.begin(), fields.end(), [&](std::string_view field) { return is_field_key(key, field); });
}

// Rebuilds the rule list; `place` names it in `removed`.
void keep_rules(Json& rules, const std::string& place, RemovedKeys& removed) {
  if (!rules.is_array()) return;
  Json kept = Json::array();
  // `index` counts positions in the original list, so the reported places stay those of the
  // provider's document after earlier rules are dropped.
  for (std::size_t index = 0; index < rules.size(); ++index) {
    Json& rule = rules[index];
    const std::string rule_at = element_place(place, index);
    if (!rule.is_object()) {
      kept.push_back(std::move(rule));
      continue;
    }
    bool removed_any = false;
    bool has_condition = false;
    for (auto member = rule.begin(); member != rule.end();) {
      if (is_one_of(member.key(), kRuleConditions)) has_condition = true;
      if (is_one_of(member.key(), kRuleConditions) || is_one_of(member.key(), kRuleOthers)) {
        ++member;
        continue;
      }
      // Reported before the erase, which ends the life of the key.
      removed.add(member_place(rule_at, member.key()));
      removed_any = true;
      member = rule.erase(member);
    }
    // Only a rule that lost a key is dropped for want of a condition. {"outboundTag": "a"} was
    // written to match everything and stays; {"foo": 1, "outboundTag": "a"} goes, with both the
    // key and the rule reported.
    if (removed_any && !has_condition) {
      removed.add(rule_at);
      continue;
    }
    kept.push_back(std::move(rule));
  }
  rules = std::move(kept);
}

}  // namespace

void keep_known_sections(Json& document, RemovedKeys& removed) {
  if (!document.is_object()) return;
  // Has to come before the loop, which would report the key as an unknown section.
  erase_field(document, "remarks");
  for (auto member = document.begin(); member != document.end();) {
    if (is_one_of(member.key(), kKnownSections)) {
      ++member;
      continue;
    }
    removed.add(member.key());
    member = document.erase(member);
  }
}

void keep_known_rule_keys(Json& document, RemovedKeys& removed) {
  if (!document.is_object()) return;
  // Each spelling of "routing" and of "rules" is filtered, so a second one cannot carry unknown
  // keys past the first.
  for (const std::string& routing_key : field_keys(document, "routing")) {
    Json& routing = document[routing_key];
    if (!routing.is_object()) continue;
    for (const std::string& rules_key : field_keys(routing, "rules")) {
      keep_rules(routing[rules_key], member_place(routing_key, rules_key), removed);
    }
  }
}

}  // namespace vpn_core
