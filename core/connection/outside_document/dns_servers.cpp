/*
 * Finds the DNS servers of a document that would be dialled at the user's own machine or network,
 * and takes them out. Each entry is reduced to its address text, the text to the host it is
 * dialled at, and that host is judged. The lists are rebuilt without the entries found, and the
 * place of each goes into `removed`.
 */
#include "core/connection/outside_document/dns_servers.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/base/go_address.h"
#include "core/base/go_json_keys.h"
#include "core/base/ip_address.h"
#include "core/base/text.h"
#include "core/connection/outside_document/local_reach.h"

namespace vpn_core {
namespace {

// A name of numbers alone, as the C library's address reader takes them ("127.1", "2130706433", "0x7f.0.0.1",
// "127.0.0.1."): the core hands it to the system's resolver as a name, and on Windows that reads it as an address.
bool is_numeric_name(std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return false;
  for (std::size_t start = 0; start <= host.size();) {
    // For "127.1" the labels are "127" and "1": the second search finds no dot, min turns that
    // into the length 5, and start becomes 6, which ends the loop. An empty label inside, as in
    // "127..1", makes the whole text no numeric name.
    const auto dot = std::min(host.find('.', start), host.size());
    std::string_view label = host.substr(start, dot - start);
    if (label.size() > 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
      label.remove_prefix(2);
      if (!std::all_of(label.begin(), label.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    } else if (label.empty() || !std::all_of(label.begin(), label.end(), is_ascii_digit)) {
      return false;
    }
    start = dot + 1;
  }
  return true;
}

bool is_local_dns_server_address(const Json& address) {
  if (!address.is_string()) return false;
  const auto host = dns_server_host(address.get_ref<const std::string&>());
  if (!host) return false;
  if (!is_dialable_host(*host) || is_local_host(*host)) return true;
  return !parse_ip_literal(*host) && is_numeric_name(*host);
}

}  // namespace

std::optional<std::string_view> dns_server_host(std::string_view address) {
  const std::string_view text = core_address_text(address);
  // Only as written: another spelling of "localhost" may be asked over UDP, at the machine itself.
  if (text == "localhost" || text == "fakedns") return std::nullopt;
  if (const auto host = url_host(text)) return host;
  return core_address_text(authority_host(text));
}

bool is_local_dns_server(const Json& server) {
  if (!server.is_object()) return is_local_dns_server_address(server);
  const auto keys = field_keys(server, "address");
  // One local address under any spelling of the key condemns the whole entry.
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
          // The index is the position in the list as it came: when entry 0 is dropped, entry 2 is
          // still reported as 2.
          removed.add(element_place(servers_at, index));
        } else {
          kept.push_back(std::move(servers[index]));
        }
      }
      // The kept entries were moved out of the old array, so it must be replaced even when nothing
      // was removed.
      servers = std::move(kept);
    }
  }
}

}  // namespace vpn_core
