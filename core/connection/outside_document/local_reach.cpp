#include "core/connection/outside_document/local_reach.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/go_json_keys.h"
#include "core/base/ip_address.h"
#include "core/base/text.h"
#include "core/connection/outside_document/ip_ranges.h"
#include "core/connection/outside_document/outbound_protocol.h"
#include "core/connection/xray_parts.h"

namespace vpn_core {
namespace {

// The host of "host:port", "[v6]:port", ":port" (empty host) or a bare address.
std::string_view host_of_host_port(std::string_view text) {
  text = trim_whitespace(text);
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    return close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1);
  }
  const auto colon = text.find(':');
  if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    return text.substr(0, colon);
  }
  return text;
}

// The host of an absolute URL such as "http://user@host:port/path".
std::string_view host_of_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return host_of_host_port(url);
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return host_of_host_port(authority);
}

// Calls `visit` with the value and the place of every spelling of the field in the object.
template <typename Visit>
void for_each_field(Json& object, std::string_view field, std::string_view place, Visit visit) {
  for (const std::string& key : field_keys(object, field)) visit(object[key], member_place(place, key));
}

// Calls `visit` with every element of the value when it is an array, and its place.
template <typename Visit>
void for_each_element(Json& array, std::string_view place, Visit visit) {
  if (!array.is_array()) return;
  for (std::size_t index = 0; index < array.size(); ++index) visit(array[index], element_place(place, index));
}

void erase_local_targets(Json& object, std::string_view place, std::string_view field,
                         std::string_view (*host_of)(std::string_view), RemovedKeys& removed) {
  if (!object.is_object()) return;
  for (const std::string& key : field_keys(object, field)) {
    const Json& value = object[key];
    if (!value.is_string()) continue;
    const std::string_view host = host_of(value.get_ref<const std::string&>());
    if (host.empty() || !is_local_host(host)) continue;
    object.erase(key);
    removed.add(member_place(place, key));
  }
}

// The host of a freedom redirect as the core reads it: split like Go's net.SplitHostPort (which keeps white space
// inside the brackets), then its brackets stripped and white space trimmed, as the core's address parser does.
// None for a text the split refuses.
std::optional<std::string_view> redirect_host(std::string_view text) {
  const auto last_colon = text.rfind(':');
  if (last_colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 != last_colon) return std::nullopt;
    host = text.substr(1, close - 1);
  } else {
    host = text.substr(0, last_colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  if (text.substr(last_colon + 1).find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return core_address_text(host);
}

// A redirect stays only when it sends to a public IP address: a name is looked up when the connection is made, also
// through the document's own dns.hosts, so that it may still end on the user's machine.
bool redirects_to_public_address(const Json& redirect) {
  if (!redirect.is_string()) return false;
  const auto host = redirect_host(redirect.get_ref<const std::string&>());
  return host && is_public_host(*host);
}

bool is_public_address(const Json& address) {
  return address.is_string() && is_public_host(core_address_text(address.get_ref<const std::string&>()));
}

// Removes every spelling of the field whose value does not pass.
void keep_passing(Json& settings, std::string_view field, bool (*passes)(const Json&), std::string_view place,
                  RemovedKeys& removed) {
  for (const std::string& key : field_keys(settings, field)) {
    if (passes(settings[key])) continue;
    settings.erase(key);
    removed.add(member_place(place, key));
  }
}

// The core's WireGuard client makes a kernel network interface when run with administrator rights, and changes
// network settings of the whole system; in user space it touches nothing of the machine.
void keep_wireguard_in_user_space(Json& outbound, std::string_view place, RemovedKeys& removed) {
  Json& settings = field_object(outbound, "settings");
  const std::string settings_key = field_keys(outbound, "settings").back();
  removed.add_members(member_place(place, settings_key), set_field(settings, "noKernelTun", true));
}

// burstObservatory probes: "connectivity" is asked straight from the machine, with "httpMethod", whenever a probe
// fails; only a read-only method may stay.
void keep_reading_probes(Json& ping, std::string_view place, RemovedKeys& removed) {
  if (!ping.is_object()) return;
  removed.add_members(place, erase_field(ping, "connectivity"));
  for (const std::string& key : field_keys(ping, "httpMethod")) {
    const Json& method = ping[key];
    if (method == "GET" || method == "HEAD") continue;
    ping.erase(key);
    removed.add(member_place(place, key));
  }
}

void drop_reverse(Json& value, std::string_view place, RemovedKeys& removed) {
  if (value.is_object()) removed.add_members(place, erase_field(value, "reverse"));
}

void drop_outbound_local_reach(Json& outbound, std::string_view place, RemovedKeys& removed) {
  if (!outbound.is_object()) return;
  const bool freedom = is_outbound_of(outbound, OutboundProtocol::Freedom);
  const bool dns = is_outbound_of(outbound, OutboundProtocol::Dns);
  if (is_outbound_of(outbound, OutboundProtocol::Wireguard)) keep_wireguard_in_user_space(outbound, place, removed);
  for_each_field(outbound, "settings", place, [&](Json& settings, const std::string& settings_at) {
    if (!settings.is_object()) return;
    // VLESS reverse tunnels: the server opens connections back into the user's side.
    drop_reverse(settings, settings_at, removed);
    for_each_field(settings, "vnext", settings_at, [&](Json& vnext, const std::string& vnext_at) {
      for_each_element(vnext, vnext_at, [&](Json& server, const std::string& server_at) {
        drop_reverse(server, server_at, removed);
        if (!server.is_object()) return;
        for_each_field(server, "users", server_at, [&](Json& users, const std::string& users_at) {
          for_each_element(users, users_at,
                           [&](Json& user, const std::string& user_at) { drop_reverse(user, user_at, removed); });
        });
      });
    });
    if (freedom) keep_passing(settings, "redirect", redirects_to_public_address, settings_at, removed);
    // A dns outbound sends the queries routed to it there, like a redirect.
    if (dns) {
      keep_passing(settings, "address", is_public_address, settings_at, removed);
      keep_passing(settings, "rewriteAddress", is_public_address, settings_at, removed);
    }
  });
}

}  // namespace

bool is_local_address(const IpAddress& address) {
  if (is_unspecified(address)) return true;
  if (const auto* v6 = std::get_if<Ipv6>(&address)) {
    if (const auto mapped = to_ipv4_mapped(*v6)) return is_local_address(*mapped);
  }
  for (const std::string_view text : PRIVATE_IP_RANGES) {
    if (const auto range = parse_cidr(text); range && in_range(address, *range)) return true;
  }
  return false;
}

bool is_public_host(std::string_view host) {
  const auto address = parse_ip_literal(host);
  return address && !is_local_address(*address);
}

bool is_local_host(std::string_view host) {
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  if (const auto address = parse_ip_literal(host)) return is_local_address(*address);
  std::string name = ascii_lower(host);
  while (name.ends_with('.')) name.pop_back();
  auto under = [&](std::string_view suffix) {
    return name == suffix ||
           (name.size() > suffix.size() && name.ends_with(suffix) && name[name.size() - suffix.size() - 1] == '.');
  };
  if (under("localhost")) return true;
  for (std::string_view domain : LOCAL_DOMAINS) {
    if (domain.starts_with("domain:") && under(domain.substr(7))) return true;
  }
  return false;
}

void drop_local_reach(Json& document, RemovedKeys& removed) {
  if (!document.is_object()) return;
  removed.add_members("", erase_field(document, "reverse"));
  for_each_field(document, "outbounds", "", [&](Json& outbounds, const std::string& outbounds_at) {
    for_each_element(outbounds, outbounds_at, [&](Json& outbound, const std::string& outbound_at) {
      drop_outbound_local_reach(outbound, outbound_at, removed);
    });
  });
  for_each_field(document, "observatory", "", [&](Json& observatory, const std::string& observatory_at) {
    erase_local_targets(observatory, observatory_at, "probeURL", host_of_url, removed);
  });
  for_each_field(document, "burstObservatory", "", [&](Json& burst, const std::string& burst_at) {
    if (!burst.is_object()) return;
    for_each_field(burst, "pingConfig", burst_at, [&](Json& ping, const std::string& ping_at) {
      erase_local_targets(ping, ping_at, "destination", host_of_url, removed);
      keep_reading_probes(ping, ping_at, removed);
    });
  });
}

}  // namespace vpn_core
