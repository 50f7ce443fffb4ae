#include "core/connection/outside_document/dns_servers.h"

#include <algorithm>
#include <string>

#include "core/base/go_json_keys.h"
#include "core/base/text.h"
#include "core/connection/outside_document/local_reach.h"

namespace vpn_core {
namespace {

constexpr std::string_view kSchemeEnd = "://";

// The host of "host", "host:port", "[v6]" or "[v6]:port" (a bare IPv6 address has more than one colon); empty for
// anything else around brackets.
std::string_view host_of_host_port(std::string_view text) {
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return {};
    return text.substr(1, close - 1);
  }
  const auto colon = text.find(':');
  if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    return text.substr(0, colon);
  }
  return text;
}

bool is_local_dns_server_address(const Json& address) {
  if (!address.is_string()) return false;
  const auto host = dns_server_host(address.get_ref<const std::string&>());
  return host && (host->empty() || is_local_host(*host));
}

}  // namespace

std::optional<std::string_view> dns_server_host(std::string_view address) {
  const std::string_view text = core_address_text(address);
  // Only as written: another spelling of "localhost" may be asked over UDP, at the machine itself.
  if (text == "localhost" || text == "fakedns") return std::nullopt;
  const auto scheme_end = text.find(kSchemeEnd);
  if (scheme_end == std::string_view::npos) return core_address_text(host_of_host_port(text));
  const std::string_view rest = text.substr(scheme_end + kSchemeEnd.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::string_view();
  return core_address_text(host_of_host_port(authority));
}

bool is_local_dns_server(const Json& server) {
  if (!server.is_object()) return is_local_dns_server_address(server);
  const auto keys = field_keys(server, "address");
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& key) { return is_local_dns_server_address(server.at(key)); });
}

void drop_local_dns_servers(Json& document, RemovedKeys& removed) {
  if (!document.is_object()) return;
  for (const std::string& dns_key : field_keys(document, "dns")) {
    Json& dns = document[dns_key];
    if (!dns.is_object()) continue;
    for (const std::string& servers_key : field_keys(dns, "servers")) {
      Json& servers = dns[servers_key];
      if (!servers.is_array()) continue;
      const std::string servers_at = member_place(dns_key, servers_key);
      Json kept = Json::array();
      for (std::size_t index = 0; index < servers.size(); ++index) {
        if (is_local_dns_server(servers[index])) {
          removed.add(element_place(servers_at, index));
        } else {
          kept.push_back(std::move(servers[index]));
        }
      }
      servers = std::move(kept);
    }
  }
}

}  // namespace vpn_core
