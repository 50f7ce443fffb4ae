#include "core/connection/outside_document/own_inbound_servers.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/char_prefix.h"
#include "core/base/go_json_keys.h"
#include "core/base/ip_address.h"
#include "core/base/text.h"
#include "core/connection/outside_document/document_hosts.h"
#include "core/connection/outside_document/provider_outbounds.h"

namespace vpn_core {
namespace {

bool is_this_machine(const IpAddress& address) {
  if (is_loopback(address) || is_unspecified(address)) return true;
  const auto* v6 = std::get_if<Ipv6>(&address);
  const auto mapped = v6 ? to_ipv4_mapped(*v6) : std::nullopt;
  return mapped && is_this_machine(*mapped);
}

// A name in brackets is dialled as the text inside them when the core dials it by name: Go's dialer splits
// "[name]:port" as it splits "[v6]:port".
bool names_this_machine(std::string_view host) {
  while (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (const auto address = parse_ip_literal(host)) return is_this_machine(*address);
  std::string name = ascii_lower(host);
  while (name.ends_with('.')) name.pop_back();
  return name == "localhost" || name.ends_with(".localhost");
}

// Whether the document's own hosts send the name to this machine: one of the addresses they answer with, or the name
// their chain ends in.
bool answered_with_this_machine(const DocumentHosts& hosts, std::string_view name) {
  const auto answer = hosts.answer(name, Unjudged::CountWhenLocal);
  if (!answer) return false;
  if (answer->name) return names_this_machine(*answer->name);
  return std::any_of(answer->addresses.begin(), answer->addresses.end(), is_this_machine);
}

// The server entries of an outbound: "settings" itself and every element of its server lists.
template <typename Visit>
void each_server_entry(const Json& outbound, Visit visit) {
  const Json* settings = find_field(outbound, "settings");
  if (!settings || !settings->is_object()) return;
  visit(*settings);
  for (const char* list : {"vnext", "servers", "peers"}) {
    for (const std::string& key : field_keys(*settings, list)) {
      const Json& entries = settings->at(key);
      if (!entries.is_array()) continue;
      for (const Json& entry : entries) visit(entry);
    }
  }
}

}  // namespace

Result<void> refuse_servers_at_own_inbounds(const Json& document, const CoreSettings& settings) {
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return {};
  const DocumentHosts hosts(document);
  std::optional<std::string> refusal;
  for (const Json& outbound : *outbounds) {
    if (refusal || !is_server_outbound(outbound)) continue;
    each_server_entry(outbound, [&](const Json& entry) {
      const auto endpoint = entry_endpoint(entry);
      if (refusal || !endpoint) return;
      const bool socks = endpoint->port == settings.socks_port;
      if (!socks && endpoint->port != settings.http_port) return;
      if (!names_this_machine(endpoint->host) && !answered_with_this_machine(hosts, endpoint->host)) return;
      const std::string host =
          endpoint->host.find(':') == std::string::npos ? endpoint->host : "[" + endpoint->host + "]";
      refusal = fmt::format(
          "сервер «{}:{}» — это вход самой программы (порт {} из настроек): каждый запрос "
          "возвращался бы в ядро по кругу — такой конфиг не запускается",
          quoted_input(host), endpoint->port, socks ? "SOCKS" : "HTTP");
    });
  }
  if (!refusal) return {};
  return std::unexpected(errors::UnusableProfile{std::move(*refusal)});
}

}  // namespace vpn_core
