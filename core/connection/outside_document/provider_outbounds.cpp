/*
 * Reads from outbounds where their servers are, as host and port, and collects the servers of a
 * whole profile. A reader for one entry understands both a separate address with a port and a
 * joined endpoint text; the functions above it choose which entries to give it, either the one
 * that stands for the outbound or all of them. Whatever can't be read gives no endpoint rather
 * than an error, and failures come just from the profile-wide function.
 */
#include "core/connection/outside_document/provider_outbounds.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/base/go_json_keys.h"
#include "core/base/result.h"
#include "core/connection/outside_document/local_reach.h"
#include "core/connection/outside_document/outbound_protocol.h"
#include "core/connection/outside_document/provider_key_clashes.h"
#include "core/storage/server_host.h"

namespace vpn_core {
namespace {

// An optional "+" and then one or more decimal digits, with a value of at most 65535.
std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  // One sign is taken off; a second one, as in "++80", then fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Leading zeros are digits like any other: skip them so that the value check cannot overflow.
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // With leading zeros gone, six digits mean at least 100000. Five digits fit an unsigned without
  // overflow, so the result of from_chars needs no check. "00080" gives 80, while "70000" passes
  // here and is refused by its value.
  if (text.size() > 5) return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A JSON integer (written without fraction or exponent, which the parser keeps as an integer kind) in 0..65535,
// or a port text.
std::optional<std::uint16_t> port_value(const Json& value) {
  // Unsigned numbers are taken first because the integer test below accepts them too, and a value
  // above the int64 range would be misread there.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= 65535) return static_cast<std::uint16_t>(number);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= 65535) return static_cast<std::uint16_t>(number);
    return std::nullopt;
  }
  if (value.is_string()) return parse_port_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

// The entry lives in `settings`; a temporary is refused below, so the reference never outlives it.
// NOLINTBEGIN(bugprone-return-const-ref-from-parameter)
const Json& endpoint_entry(const Json& settings) {
  if (!settings.is_object()) return settings;
  // The first of these lists that is present decides. If it is empty or no array, the settings
  // themselves are returned and the later lists are not tried.
  for (const char* field : {"vnext", "servers", "peers"}) {
    const Json* list = find_field(settings, field);
    if (!list) continue;
    if (list->is_array() && !list->empty()) return list->front();
    return settings;
  }
  return settings;
}
// NOLINTEND(bugprone-return-const-ref-from-parameter)
const Json& endpoint_entry(const Json&& settings) = delete;

struct EndpointHash {
  std::size_t operator()(const ServerEndpoint& endpoint) const {
    // Equal endpoints must hash alike, so just host and port go in; shifting the port keeps two
    // ports of one host apart.
    return std::hash<std::string>{}(endpoint.host) ^ (std::size_t{endpoint.port} << 1);
  }
};

}  // namespace

bool is_server_outbound(const Json& outbound) {
  const auto protocol = outbound_protocol(outbound);
  return protocol && dials_a_server(*protocol);
}

// None covers both an outbound that is no server and a server without a text tag, so the result
// can't tell them apart.
std::optional<std::string> server_outbound_tag(const Json& outbound) {
  if (!is_server_outbound(outbound)) return std::nullopt;
  if (const std::string* tag = find_text_field(outbound, "tag")) return *tag;
  return std::nullopt;
}

std::optional<std::string> freedom_outbound_tag(const Json& outbound) {
  if (!is_outbound_of(outbound, OutboundProtocol::Freedom)) return std::nullopt;
  if (const std::string* tag = find_text_field(outbound, "tag")) return *tag;
  return std::nullopt;
}

std::optional<ServerEndpoint> outbound_endpoint(const Json& outbound) {
  if (!outbound.is_object()) return std::nullopt;
  const Json* settings = find_field(outbound, "settings");
  if (!settings) return std::nullopt;
  // A flat "address" is the server, and the core drops the lists beside it; WireGuard's "address" lists the
  // addresses of its own interface.
  if (const Json* flat = settings->is_object() ? find_field(*settings, "address") : nullptr;
      flat && !flat->is_null() && !is_outbound_of(outbound, OutboundProtocol::Wireguard)) {
    // The choice is final: if this address or its port can't be read, the result is none and the
    // lists are not tried instead.
    return entry_endpoint(*settings);
  }
  // WireGuard gets here even with an "address", so that the endpoint of its first peer is found.
  return entry_endpoint(endpoint_entry(*settings));
}

// A text "address" takes precedence over "endpoint": when its port is absent or unreadable the
// entry has no endpoint, even if "endpoint" would be readable.
std::optional<ServerEndpoint> entry_endpoint(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  if (const std::string* address = find_text_field(entry, "address")) {
    const std::string_view host = core_address_text(*address);
    const Json* key = find_field(entry, "port");
    const auto port = key ? port_value(*key) : std::nullopt;
    if (host.empty() || !port) return std::nullopt;
    // The host was a view until here; the copy lets the endpoint outlive the document.
    return ServerEndpoint{std::string(host), *port};
  }
  const std::string* endpoint = find_text_field(entry, "endpoint");
  if (!endpoint) return std::nullopt;
  // "host:port" or "[host]:port", split as Go's net.SplitHostPort splits it, and the host read as an address.
  const std::string_view text = *endpoint;
  // The last colon separates the port, since an IPv6 host has colons of its own:
  // "[2001:db8::1]:443" gives host 2001:db8::1 and port 443.
  const auto last_colon = text.rfind(':');
  if (last_colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, last_colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::nullopt;
    // Both brackets are known to be there, so the text has at least two characters and the
    // subtraction can't wrap.
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // An IPv6 address without brackets is ambiguous: in "2001:db8::1:443" the last group could be
    // port or address.
    return std::nullopt;
  }
  // Brackets left after the outer pair is off, as in "[[a]]:1", or standing alone, as in "a]:1",
  // make the text unreadable.
  if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  host = core_address_text(host);
  const auto port = parse_port_text(text.substr(last_colon + 1));
  if (host.empty() || !port) return std::nullopt;
  return ServerEndpoint{std::string(host), *port};
}

// Unlike outbound_endpoint, which settles on one entry, this gives each place where a server may
// stand. The protocol is not checked and elements may be of any type, so callers filter outbounds
// first and let entry_endpoint turn down the rest. The pointers lead into `outbound` and hold
// while it lives unchanged.
std::vector<const Json*> server_entries(const Json& outbound) {
  std::vector<const Json*> entries;
  const Json* settings = outbound.is_object() ? find_field(outbound, "settings") : nullptr;
  if (!settings || !settings->is_object()) return entries;
  // The settings come first as an entry of their own, because a flat address stands directly in
  // them.
  entries.push_back(settings);
  for (const char* list : {"vnext", "servers", "peers"}) {
    for (const std::string& key : field_keys(*settings, list)) {
      const Json& elements = settings->at(key);
      if (!elements.is_array()) continue;
      for (const Json& element : elements) entries.push_back(&element);
    }
  }
  return entries;
}

Result<std::vector<ServerEndpoint>> server_endpoints(const Profile& profile) {
  // Without a template there is one server, the profile's own, and a host that can't be resolved
  // to its dialled form is an error.
  if (!profile.template_) {
    TRY_ASSIGN(std::string host, dialled_host(profile.address));
    return std::vector<ServerEndpoint>{{std::move(host), profile.port}};
  }
  std::vector<ServerEndpoint> endpoints;
  std::unordered_set<ServerEndpoint, EndpointHash> listed;
  const Json& document = *profile.template_;
  if (!document.is_object()) return endpoints;
  // This must come before the reads below: once each key has a single spelling, find_field can't
  // pick a different one than the core uses.
  TRY(refuse_key_clashes(document));
  const Json* outbounds = find_field(document, "outbounds");
  if (!outbounds || !outbounds->is_array()) return endpoints;
  for (const Json& outbound : *outbounds) {
    if (!is_server_outbound(outbound)) continue;
    auto endpoint = outbound_endpoint(outbound);
    if (!endpoint) continue;
    // The set takes a copy before the endpoint is moved into the list. Repeats are dropped, so the
    // list keeps the order in which servers first appear.
    if (!listed.insert(*endpoint).second) continue;
    endpoints.push_back(std::move(*endpoint));
  }
  return endpoints;
}

}  // namespace vpn_core
