#include "core/connection/outside_document/provider_xray_config.h"

#include <vector>

#include "core/base/go_json_keys.h"
#include "core/base/result.h"
#include "core/connection/outside_document/dns_servers.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/final_rules.h"
#include "core/connection/outside_document/geo_lists.h"
#include "core/connection/outside_document/hosts_answers.h"
#include "core/connection/outside_document/kept_keys.h"
#include "core/connection/outside_document/local_reach.h"
#include "core/connection/outside_document/narrow_conditions.h"
#include "core/connection/outside_document/observatory_probes.h"
#include "core/connection/outside_document/observatory_subjects.h"
#include "core/connection/outside_document/outbound_protocol.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/outside_document/pre_connections.h"
#include "core/connection/outside_document/provider_key_clashes.h"
#include "core/connection/outside_document/provider_outbounds.h"
#include "core/connection/outside_document/removed_keys.h"
#include "core/connection/outside_document/routing_loops.h"
#include "core/connection/outside_document/skipped_servers.h"
#include "core/connection/outside_document/statistics_outbound.h"
#include "core/connection/outside_document/stream_settings.h"

namespace vpn_core {
namespace {

// The provider's first balancer when it hands requests to servers alone, else its first server outbound. Without a
// tag (or with an empty one) that outbound gets one that nothing of the document reaches, so that only the
// program's own rules send to it.
Result<std::optional<RuleTarget>> find_rule_target(Json& document, const DocumentRouting& routing) {
  if (auto balancer = routing.first_balancer_tag(); balancer && routing.balancer_hands_only_to_servers(*balancer)) {
    return RuleTarget{"balancerTag", std::move(*balancer)};
  }
  for (std::size_t index = 0; index < routing.outbound_count(); ++index) {
    if (!routing.is_server(index)) continue;
    if (const auto& tag = routing.tag_of(index); tag && !tag->empty()) return RuleTarget{"outboundTag", *tag};
    auto tag = tag_out_of_reach(document, "proxy");
    if (!tag) {
      return std::unexpected(errors::UnusableProfile{
          "конфиг провайдера занимает все имена, которые программа может дать его первому серверу, — такой конфиг "
          "не запускается"});
    }
    Json& outbound = (*find_field(document, "outbounds"))[index];
    erase_field(outbound, "tag");
    outbound["tag"] = *tag;
    return RuleTarget{"outboundTag", std::move(*tag)};
  }
  return std::nullopt;
}

// In global mode the provider's rules stay only where they cannot send the user's traffic outside the tunnel
// broadly; the ones that go are named in `removed`.
Result<void> add_routing_rules(Json& document, const CoreSettings& settings, const DocumentRouting& routing,
                               RemovedKeys& removed) {
  const bool global = settings.routing_mode == RoutingMode::Global;
  if (!global && !settings.telegram_via_vpn) return {};
  TRY_ASSIGN(const auto target, find_rule_target(document, routing));
  if (!target) return {};

  Json& rules = field_array(field_object(document, "routing"), "rules");
  if (global) {
    Json kept = Json::array();
    for (std::size_t index = 0; index < rules.size(); ++index) {
      if (leaves_global_mode(rules[index], routing)) {
        removed.add(element_place("routing.rules", index));
      } else {
        kept.push_back(std::move(rules[index]));
      }
    }
    kept.push_back(field_rule({{"network", "tcp,udp"}}, *target));
    rules = std::move(kept);
  }
  if (settings.telegram_via_vpn) {
    rules.insert(rules.begin(), field_rule({{"domain", json_text_list(MESSENGER_DOMAINS)}}, *target));
    rules.insert(rules.begin(), field_rule({{"ip", json_text_list(MESSENGER_IP_RANGES)}}, *target));
  }
  return {};
}

// Steps 6 and 7: our inbounds, keeping the provider's tags and sniffing choice.
void replace_inbounds(Json& document, const CoreSettings& settings, RemovedKeys& removed) {
  const Json* socks = nullptr;
  const Json* http = nullptr;
  if (const Json* inbounds = find_field(document, "inbounds"); inbounds && inbounds->is_array()) {
    for (const Json& inbound : *inbounds) {
      if (!socks) socks = find_inbound_by_protocol("socks", inbound);
      if (!http) http = find_inbound_by_protocol("http", inbound);
    }
  }
  std::optional<Json> sniffing;
  const Json* sniffing_source = socks ? socks : http;
  if (sniffing_source) {
    if (const Json* value = find_field(*sniffing_source, "sniffing"); value && value->is_object()) sniffing = *value;
  }
  auto tag_or = [](const Json* inbound, const char* fallback) {
    const std::string* tag = inbound ? find_text_field(*inbound, "tag") : nullptr;
    return tag && !tag->empty() ? *tag : std::string(fallback);
  };
  Json inbounds = xray_inbounds(settings, tag_or(socks, "socks-in"), tag_or(http, "http-in"), sniffing);
  removed.add_members("", set_field(document, "inbounds", std::move(inbounds)));
}

// Inside each outbound: its stream settings and its pre-connections.
Result<void> keep_known_outbound_parts(Json& document, RemovedKeys& removed) {
  return for_each_outbound(document, [&](Json& outbound, const std::string& place) -> Result<void> {
    drop_pre_connections(outbound, place, removed);
    for (const std::string& key : field_keys(outbound, "streamSettings")) {
      TRY(keep_known_stream_settings(outbound[key], member_place(place, key), removed));
    }
    return {};
  });
}

}  // namespace

Result<Json> build_provider_xray_config(const Json& provider_template, const CoreSettings& settings,
                                        const ResolvedHosts& resolved_hosts, const SkippedServers& skipped) {
  if (!provider_template.is_object()) {
    return std::unexpected(errors::UnusableProfile{"конфиг провайдера повреждён: ожидался JSON-объект"});
  }
  TRY(refuse_key_clashes(provider_template));
  TRY(check_asset_names(provider_template));
  Json document = provider_template;
  RemovedKeys removed;
  keep_known_sections(document, removed);
  // The program writes its own statistics listener, when it has one.
  removed.add_members("", erase_field(document, "metrics"));
  removed.add_members("", erase_field(document, "stats"));
  keep_known_rule_keys(document, removed);
  GeoExpansionBudget expansion_budget(provider_template);
  std::vector<Json*> referencing = {find_field(document, "routing"), find_field(document, "dns")};
  for (Json* rules : final_rule_lists(document)) referencing.push_back(rules);
  for (Json* value : referencing) {
    if (value && !expand_private_geo_refs(*value, expansion_budget)) {
      return std::unexpected(errors::UnusableProfile{
          "конфиг провайдера слишком велик: подстановка списков geoip:private и geosite:private увеличила бы его "
          "больше чем вчетверо"});
    }
  }
  TRY(keep_known_outbound_parts(document, removed));
  TRY(refuse_legs_sent_home_by_hosts(document));
  drop_local_reach(document, removed);
  drop_local_dns_servers(document, removed);
  // After the download legs are judged by the hosts as the provider wrote them.
  drop_hosts_in_users_network(document, removed);
  block_this_computer(document, removed);
  keep_probes_sound(document, removed);
  // Rules are followed from the program's own inbounds.
  replace_inbounds(document, settings, removed);
  // Before the program names an outbound of its own, which no selector of the provider's is to take.
  TRY(spell_out_selectors_of_every_tag(document));
  // Before routing is read, so that no balancer counts a skipped server among its servers and the program's own
  // rules go to one that was looked up. What no written document may hold is judged with the skipped servers still
  // in it too, so that connecting refuses what the preview, which skips none, refuses.
  if (!skipped.empty()) TRY(check_written_document(document, settings));
  block_skipped_servers(document, skipped);
  const DocumentRouting routing(document);
  keep_server_subjects(document, routing, removed);
  TRY(add_routing_rules(document, settings, routing, removed));
  TRY(refuse_routing_loops(document));
  removed.add_members("", set_field(document, "log", xray_log(settings.log_level)));

  Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) {
    return std::unexpected(errors::UnusableProfile{"в конфиге провайдера нет исходящих подключений"});
  }
  bool any_server = false;
  for (Json& outbound : *outbounds) {
    if (!is_server_outbound(outbound)) continue;
    any_server = true;
    const auto endpoint = outbound_endpoint(outbound);
    if (endpoint && resolved_hosts.contains(endpoint->host)) add_use_ip_sockopt(outbound);
    if (Json* stream = find_field(outbound, "streamSettings")) pin_download_legs(*stream, resolved_hosts);
  }
  if (!any_server) return std::unexpected(errors::UnusableProfile{"в конфиге провайдера нет ни одного сервера"});

  xray_dns(document, resolved_hosts);
  if (settings.metrics_port) {
    TRY_ASSIGN(const std::string metrics_tag, private_statistics_tag(document));
    xray_stats_policy(document, *settings.metrics_port, metrics_tag);
  }
  removed.log("конфиг провайдера");
  return document;
}

const Json* find_inbound_by_protocol(std::string_view protocol, const Json& inbound) {
  const std::string* word = find_text_field(inbound, "protocol");
  return word && *word == protocol ? &inbound : nullptr;
}

Json field_rule(Json rule, const RuleTarget& target) {
  rule["type"] = "field";
  rule[target.key] = target.tag;
  return rule;
}

bool leaves_global_mode(const Json& rule, const DocumentRouting& routing) {
  const auto target = rule_target(rule);
  return target && routing.can_reach_freedom(*target) && !has_narrow_condition(rule);
}

}  // namespace vpn_core
