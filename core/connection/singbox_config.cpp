/*
 * Builds the sing-box document from the TUN settings and the addresses of the servers being
 * connected. Both DNS settings are parsed and checked first, so a bad one returns an error before
 * any section is built. The sections refer to each other by tag: "proxy" and "direct" name
 * outbounds, "remote" and "local" name DNS servers, and renaming one means changing each place
 * that uses it.
 */
#include "core/connection/singbox_config.h"

#include <type_traits>
#include <variant>

namespace vpn_core {
namespace {

std::string_view dns_type(const DnsServer& server) {
  return std::visit(
      [](const auto& variant) -> std::string_view {
        using T = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<T, DnsUdp>) return "udp";
        if constexpr (std::is_same_v<T, DnsTcp>) return "tcp";
        if constexpr (std::is_same_v<T, DnsTls>) return "tls";
        // Reached by whatever alternative is not tested above, so a new DNS variant would be
        // labelled "https" until it gets its own branch.
        return "https";
      },
      server);
}

Json address_cidrs(const std::vector<IpAddress>& addresses) {
  Json list = Json::array();
  for (const IpAddress& address : addresses) {
    list.push_back(format_ip(address) + (std::holds_alternative<Ipv4>(address) ? "/32" : "/128"));
  }
  return list;
}

Json dns_section(const TunSettings& tun, const DnsServer& remote, const DnsServer& local,
                 const ServerAddresses& servers) {
  Json rules = Json::array();
  // Server names must go to the direct resolver. The remote one is reached through the proxy,
  // which cannot work until the server's own name is resolved.
  if (!servers.names.empty()) {
    rules.push_back({{"action", "route"}, {"domain", json_text_list(servers.names)}, {"server", "local"}});
  }
  return {{"cache_capacity", 4096},
          {"final", "remote"},
          {"rules", std::move(rules)},
          {"servers", Json::array({singbox_dns_server(remote, "remote", "proxy"),
                                   singbox_dns_server(local, "local", std::nullopt)})},
          {"strategy", tun.enable_ipv6 ? "prefer_ipv4" : "ipv4_only"}};
}

Json tun_inbound(const TunSettings& tun) {
  Json addresses = Json::array({"172.19.0.1/30"});
  if (tun.enable_ipv6) addresses.push_back("fdfe:dcba:9876::1/126");
  return {{"address", std::move(addresses)},
          {"auto_route", true},
          {"interface_name", tun.interface_name},
          {"mtu", tun.mtu},
          {"stack", tun.stack},
          {"strict_route", tun.strict_route},
          {"tag", "tun-in"},
          {"type", "tun"}};
}

Json route_section(const TunSettings& tun, const ServerAddresses& servers) {
  // Rules are tried in order, so their sequence matters. The listed processes leave first, which
  // keeps the cores' own connections from looping back into the tunnel.
  Json rules = Json::array();
  rules.push_back({{"action", "route"}, {"outbound", "direct"}, {"process_name", json_text_list(tun.process_names)}});
  // Sniffing has to precede the next rule, which can match the "dns" protocol only once it has
  // been detected; port 53 also catches DNS by its port alone.
  rules.push_back({{"action", "sniff"}});
  rules.push_back({{"action", "hijack-dns"},
                   {"mode", "or"},
                   {"rules", Json::array({Json{{"protocol", "dns"}}, Json{{"port", 53}}})},
                   {"type", "logical"}});
  if (!servers.addresses.empty()) {
    rules.push_back({{"action", "route"}, {"ip_cidr", address_cidrs(servers.addresses)}, {"outbound", "direct"}});
  }
  rules.push_back({{"action", "route"}, {"ip_is_private", true}, {"outbound", "direct"}});
  return {{"auto_detect_interface", true},
          {"default_domain_resolver", "local"},
          {"final", "proxy"},
          {"rules", std::move(rules)}};
}

}  // namespace

Result<Json> build_singbox_config(const CoreSettings& settings, const ServerAddresses& servers) {
  const TunSettings& tun = settings.tun;
  auto remote = parse_dns_server(tun.dns_remote);
  if (!remote) return std::unexpected(errors::InvalidSettings{"DNS через туннель: " + remote.error()});
  auto local = parse_dns_server(tun.dns_local);
  if (!local) return std::unexpected(errors::InvalidSettings{"прямой DNS: " + local.error()});
  // A host name here would need this same resolver to look itself up.
  if (!dns_server_is_ip(*local)) {
    return std::unexpected(
        errors::InvalidSettings{"прямой DNS должен быть задан IP-адресом: через него разрешаются остальные имена"});
  }

  Json document = Json::object();
  document["log"] = {{"level", tun.log_level}, {"timestamp", false}};
  document["dns"] = dns_section(tun, *remote, *local, servers);
  document["inbounds"] = Json::array({tun_inbound(tun)});
  // The port is the one from the settings where the local SOCKS inbound listens, so both cores
  // must be configured from the same value.
  document["outbounds"] = Json::array({Json{{"server", "127.0.0.1"},
                                            {"server_port", settings.socks_port},
                                            {"tag", "proxy"},
                                            {"type", "socks"},
                                            {"version", "5"}},
                                       Json{{"tag", "direct"}, {"type", "direct"}}});
  document["route"] = route_section(tun, servers);
  return document;
}

Json singbox_dns_server(const DnsServer& server, std::string_view tag, const std::optional<std::string>& detour) {
  Json entry = {{"server", dns_server_host(server)},
                {"server_port", dns_server_port(server)},
                {"tag", std::string(tag)},
                {"type", std::string(dns_type(server))}};
  if (detour) entry["detour"] = *detour;
  // A server given by name needs its own address first, and "local" can supply it because it is
  // required to be an IP address.
  if (!dns_server_is_ip(server)) entry["domain_resolver"] = "local";
  if (const auto* https = std::get_if<DnsHttps>(&server)) entry["path"] = https->path;
  return entry;
}

}  // namespace vpn_core
