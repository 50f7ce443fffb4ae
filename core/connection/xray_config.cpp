/*
 * Writes the Xray document for a profile, as a pure result of its arguments. build_xray_config
 * picks between the provider's adapted document and the program's own, and checks either one
 * before returning it. The own document is put together from a proxy outbound, whose protocol part
 * and stream part are built separately, plus inbounds, routing, DNS and optional statistics. The
 * host as dialled runs through all of this: it is the outbound's address and the last fallback for
 * the HTTP Host header and the TLS server name.
 */
#include "core/connection/xray_config.h"

#include <type_traits>
#include <variant>

#include "core/base/go_json_keys.h"
#include "core/base/log.h"
#include "core/base/result.h"
#include "core/connection/outside_document/download_legs.h"
#include "core/connection/outside_document/ech_settings.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/profile_checks.h"
#include "core/storage/server_host.h"

namespace vpn_core {
namespace {

Json vless_user(const Vless& vless) {
  // "none" stands in only for a missing encryption; a present empty text is written as it is. An
  // empty flow, by contrast, is left out.
  Json user = {{"encryption", vless.encryption.value_or("none")}, {"id", vless.id}};
  if (vless.flow && !vless.flow->empty()) user["flow"] = *vless.flow;
  return user;
}

// "protocol" and "settings" of the proxy outbound; `host` is the server as dialled.
std::pair<std::string, Json> outbound_protocol(const Profile& profile, const std::string& host) {
  return std::visit(
      [&](const auto& protocol) -> std::pair<std::string, Json> {
        using T = std::decay_t<decltype(protocol)>;
        if constexpr (std::is_same_v<T, Vless>) {
          Json server = {{"address", host}, {"port", profile.port}, {"users", Json::array({vless_user(protocol)})}};
          return {"vless", {{"vnext", Json::array({std::move(server)})}}};
        } else if constexpr (std::is_same_v<T, Vmess>) {
          Json user = {{"alterId", protocol.alter_id}, {"id", protocol.id}, {"security", protocol.security}};
          Json server = {{"address", host}, {"port", profile.port}, {"users", Json::array({std::move(user)})}};
          return {"vmess", {{"vnext", Json::array({std::move(server)})}}};
        } else if constexpr (std::is_same_v<T, Trojan>) {
          Json server = {{"address", host}, {"password", protocol.password}, {"port", profile.port}};
          return {"trojan", {{"servers", Json::array({std::move(server)})}}};
        } else if constexpr (std::is_same_v<T, Shadowsocks>) {
          Json server = {
              {"address", host}, {"method", protocol.method}, {"password", protocol.password}, {"port", profile.port}};
          return {"shadowsocks", {{"servers", Json::array({std::move(server)})}}};
        } else {
          // The address sits directly in the settings here, without a server list. The auth text
          // is not part of them; add_transport writes it into the stream's hysteriaSettings.
          return {"hysteria", {{"address", host}, {"port", profile.port}, {"version", 2}}};
        }
      },
      profile.protocol);
}

void put_if_present(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// Adds at most one transport object to stream, under the key that belongs to the network. On an
// error the caller drops the whole stream.
Result<void> add_transport(Json& stream, const Profile& profile, const std::string& host) {
  const StreamSettings& s = profile.stream;
  switch (s.network) {
    case Network::Tcp:
      // Plain TCP needs no object of its own; one is written only for the HTTP header disguise.
      if (s.header_type == "http") {
        Json request = {{"headers", {{"Host", Json::array({s.host.value_or(host)})}}},
                        {"path", Json::array({s.path.value_or("/")})}};
        stream["tcpSettings"] = {{"header", {{"request", std::move(request)}, {"type", "http"}}}};
      }
      return {};
    case Network::Ws:
    case Network::HttpUpgrade: {
      Json settings = {{"path", s.path.value_or("/")}};
      put_if_present(settings, "host", s.host);
      // The two transports take the same fields and differ only in the key.
      stream[s.network == Network::Ws ? "wsSettings" : "httpupgradeSettings"] = std::move(settings);
      return {};
    }
    case Network::Grpc: {
      // The service name falls back to the path, then to an empty text: no service_name and path
      // "api" gives "api". Any mode other than "multi" gives multiMode false.
      Json settings = {{"multiMode", s.mode == "multi"}, {"serviceName", s.service_name.value_or(s.path.value_or(""))}};
      put_if_present(settings, "authority", s.authority);
      stream["grpcSettings"] = std::move(settings);
      return {};
    }
    case Network::Http:
      // xray_stream_settings gets here without the profile validation of build_own_xray_config, so
      // this refusal has to stand by itself.
      return std::unexpected(errors::UnsupportedTransport{"http"});
    case Network::Xhttp: {
      Json settings = {{"mode", s.mode.value_or("auto")}, {"path", s.path.value_or("/")}};
      put_if_present(settings, "host", s.host);
      if (s.extra) {
        // Two results are possible besides a value: an error, which fails the whole build, and an
        // empty extra, which is just left out.
        TRY_ASSIGN(auto extra, link_xhttp_extra(*s.extra));
        if (extra) settings["extra"] = std::move(*extra);
      }
      stream["xhttpSettings"] = std::move(settings);
      return {};
    }
    case Network::Hysteria: {
      const auto* hysteria = std::get_if<Hysteria>(&profile.protocol);
      // The network and the protocol are separate fields of the profile, so a protocol other than
      // Hysteria is possible here and gives an empty auth.
      stream["hysteriaSettings"] = {{"auth", hysteria ? hysteria->auth : std::string()}, {"version", 2}};
      return {};
    }
  }
  return {};
}

// A link's "ech" as the core reads an echConfigList from outside (ech_settings.h).
void add_ech_config_list(Json& tls, const std::optional<std::string>& config_list) {
  if (!config_list) return;
  if (is_kept_ech_config_list(*config_list)) {
    tls["echConfigList"] = *config_list;
    return;
  }
  log::target(kXrayConfigLogTarget)
      ->warn("параметр ech ссылки пропущен: настройки ECH можно запрашивать только у публичного IP-адреса");
}

void add_security(Json& stream, const Profile& profile, const std::string& host) {
  const StreamSettings& s = profile.stream;
  switch (s.security) {
    case Security::None:
      return;
    case Security::Tls: {
      Json tls = {{"fingerprint", tls_fingerprint(profile)}, {"serverName", tls_server_name(profile, host)}};
      // The profile's own list wins. With an empty list the Hysteria network gets "h3", and other
      // networks get no "alpn" key at all.
      if (!s.alpn.empty()) {
        tls["alpn"] = json_text_list(s.alpn);
      } else if (s.network == Network::Hysteria) {
        tls["alpn"] = Json::array({"h3"});
      }
      add_ech_config_list(tls, s.ech_config_list);
      put_if_present(tls, "pinnedPeerCertSha256", s.pinned_peer_cert_sha256);
      put_if_present(tls, "verifyPeerCertByName", s.verify_peer_cert_by_name);
      stream["tlsSettings"] = std::move(tls);
      return;
    }
    case Security::Reality: {
      Json reality = {{"fingerprint", tls_fingerprint(profile)},
                      {"password", s.public_key.value_or("")},
                      {"serverName", tls_server_name(profile, host)},
                      {"shortId", s.short_id.value_or("")}};
      put_if_present(reality, "mldsa65Verify", s.mldsa65_verify);
      put_if_present(reality, "spiderX", s.spider_x);
      stream["realitySettings"] = std::move(reality);
      return;
    }
  }
}

Result<Json> stream_settings(const Profile& profile, const std::string& host) {
  Json stream = {{"network", std::string(network_word(profile.stream.network))},
                 {"security", std::string(security_word(profile.stream.security))}};
  // The transport goes first because it can fail; add_security returns nothing and cannot stop the
  // build.
  TRY(add_transport(stream, profile, host));
  add_security(stream, profile, host);
  return stream;
}

Result<Json> build_own_xray_config(const Profile& profile, const CoreSettings& settings,
                                   const ResolvedHosts& resolved_hosts) {
  TRY(validate_profile_for_xray(profile));
  TRY_ASSIGN(const std::string host, dialled_host(profile.address));
  // True only for a host name that has a known address. An IP literal needs no DNS entry, and a
  // name without an address is left for the core to resolve.
  const bool resolved = !parse_ip_literal(host) && resolved_hosts.contains(host);

  Json document = Json::object();
  document["log"] = xray_log(settings.log_level);
  document["inbounds"] = xray_inbounds(settings, "socks-in", "http-in", std::nullopt);

  auto [protocol, protocol_settings] = outbound_protocol(profile, host);
  TRY_ASSIGN(Json stream, stream_settings(profile, host));
  // The hosts the document dials by name: the server's, and those of XHTTP download legs.
  ResolvedHosts dialled_by_name = pin_download_legs(stream, resolved_hosts);
  // emplace keeps an entry that is already there, as when a download leg uses the same host as the
  // server.
  if (resolved) dialled_by_name.emplace(host, resolved_hosts.at(host));
  Json proxy = {{"mux", {{"enabled", false}}},
                {"protocol", std::move(protocol)},
                {"settings", std::move(protocol_settings)},
                {"streamSettings", std::move(stream)},
                {"tag", "proxy"}};
  // Works together with xray_dns below: "UseIP" makes the core look the name up in its own DNS,
  // where the hosts entry holds the resolved address.
  if (resolved) add_use_ip_sockopt(proxy);
  // The order matters: Xray sends traffic that no rule matches to the first outbound, so "proxy"
  // must stay first.
  document["outbounds"] = {
      std::move(proxy), {{"protocol", "freedom"}, {"tag", "direct"}}, {{"protocol", "blackhole"}, {"tag", "block"}}};

  Json private_ranges = {{"ip", json_text_list(PRIVATE_IP_RANGES)}, {"outboundTag", "direct"}, {"type", "field"}};
  Json local_domains = {{"domain", json_text_list(LOCAL_DOMAINS)}, {"outboundTag", "direct"}, {"type", "field"}};
  // With "AsIs" a destination name is not resolved to test it against the IP rule, so
  // private_ranges matches destinations given as addresses, and local names need the domain rule.
  document["routing"] = {{"domainStrategy", "AsIs"}, {"rules", {std::move(private_ranges), std::move(local_domains)}}};

  xray_dns(document, dialled_by_name);
  // The program's own document routes only to "direct": no rule or balancer can reach the statistics outbound.
  if (settings.metrics_port) xray_stats_policy(document, *settings.metrics_port, kOwnMetricsTag);
  return document;
}

}  // namespace

// The skipped servers go only to the provider branch. Both branches then pass the same final
// check, whose error replaces the document.
Result<Json> build_xray_config(const Profile& profile, const CoreSettings& settings,
                               const ResolvedHosts& resolved_hosts, const SkippedServers& skipped) {
  TRY_ASSIGN(Json document, profile.template_
                                ? build_provider_xray_config(*profile.template_, settings, resolved_hosts, skipped)
                                : build_own_xray_config(profile, settings, resolved_hosts));
  TRY(check_written_document(document, settings));
  return document;
}

// Gives the stream part alone: the profile is not validated as a whole, and no resolved addresses
// are put in.
Result<Json> xray_stream_settings(const Profile& profile) {
  TRY_ASSIGN(const std::string host, dialled_host(profile.address));
  return stream_settings(profile, host);
}

std::string tls_server_name(const Profile& profile, const std::string& host) {
  if (profile.stream.sni) return *profile.stream.sni;
  if (profile.stream.host) return *profile.stream.host;
  return host;
}

std::string tls_fingerprint(const Profile& profile) { return profile.stream.fingerprint.value_or("chrome"); }

}  // namespace vpn_core
