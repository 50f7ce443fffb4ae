#include "core/connection/outside_document/own_inbound_servers.h"

#include <fmt/format.h>

#include <algorithm>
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

}  // namespace

Result<void> refuse_servers_at_own_inbounds(const Json& document, const CoreSettings& settings) {
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return {};
  const DocumentHosts hosts(document);
  for (const Json& outbound : *outbounds) {
    if (!is_server_outbound(outbound)) continue;
    for (const Json* entry : server_entries(outbound)) {
      const auto endpoint = entry_endpoint(*entry);
      if (!endpoint) continue;
      const bool socks = endpoint->port == settings.socks_port;
      if (!socks && endpoint->port != settings.http_port) continue;
      if (!names_this_machine(endpoint->host) && !answered_with_this_machine(hosts, endpoint->host)) continue;
      const std::string host =
          endpoint->host.find(':') == std::string::npos ? endpoint->host : "[" + endpoint->host + "]";
      return std::unexpected(errors::UnusableProfile{
          fmt::format("сервер «{}:{}» — это вход самой программы (порт {} из настроек): каждый запрос "
                      "возвращался бы в ядро по кругу — такой конфиг не запускается",
                      quoted_input(host), endpoint->port, socks ? "SOCKS" : "HTTP")});
    }
  }
  return {};
}

}  // namespace vpn_core
