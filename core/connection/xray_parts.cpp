#include "core/connection/xray_parts.h"

#include "core/base/go_json_keys.h"

namespace vpn_core {

Json xray_log(std::string_view level) {
  Json log = {{"loglevel", std::string(level)}};
  if (level != "info" && level != "debug") log["access"] = "none";
  return log;
}

Json xray_inbounds(const CoreSettings& settings, std::string_view socks_tag, std::string_view http_tag,
                   const std::optional<Json>& sniffing) {
  const Json sniff =
      sniffing.value_or(Json{{"destOverride", {"http", "tls", "quic"}}, {"enabled", true}, {"routeOnly", false}});
  Json socks = {{"listen", "127.0.0.1"}, {"port", settings.socks_port},
                {"protocol", "socks"},   {"settings", {{"auth", "noauth"}, {"udp", settings.socks_udp}}},
                {"sniffing", sniff},     {"tag", std::string(socks_tag)}};
  Json http = {{"listen", "127.0.0.1"},      {"port", settings.http_port}, {"protocol", "http"},
               {"settings", Json::object()}, {"sniffing", sniff},          {"tag", std::string(http_tag)}};
  return Json::array({std::move(socks), std::move(http)});
}

// These three add to what may be a provider's document: its own objects are found under whatever spelling it gave
// them, and a key set here replaces every spelling of it.
void add_use_ip_sockopt(Json& outbound) {
  if (!outbound.is_object()) return;
  add_use_ip_to_stream(field_object(outbound, "streamSettings"));
}

void add_use_ip_to_stream(Json& stream) {
  if (!stream.is_object()) return;
  Json* sockopt = find_field(stream, "sockopt");
  if (!sockopt) sockopt = &(stream["sockopt"] = Json::object());
  if (!sockopt->is_object()) return;
  if (!find_field(*sockopt, "domainStrategy")) (*sockopt)["domainStrategy"] = "UseIP";
}

void xray_dns(Json& document, const ResolvedHosts& resolved_hosts) {
  if (resolved_hosts.empty()) return;
  // The host names are keys of a map, which the core compares as they are.
  Json& hosts = field_object(field_object(document, "dns"), "hosts");
  for (const auto& [host, address] : resolved_hosts) {
    if (!hosts.contains(host)) hosts[host] = format_ip(address);
  }
}

void xray_stats_policy(Json& document, std::uint16_t metrics_port, std::string_view metrics_tag) {
  set_field(document, "stats", Json::object());
  Json& system = field_object(field_object(document, "policy"), "system");
  set_field(system, "statsOutboundDownlink", true);
  set_field(system, "statsOutboundUplink", true);
  set_field(document, "metrics",
            {{"listen", "127.0.0.1:" + std::to_string(metrics_port)}, {"tag", std::string(metrics_tag)}});
}

}  // namespace vpn_core
