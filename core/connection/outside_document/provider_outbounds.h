#pragma once
// Small readers of the outbounds of a provider's Xray document: which ones are servers, their tags, and the
// address each one dials. Connecting, the preview and the traffic statistics share them. Keys are read as the core
// reads them (go_json_keys.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/core_error.h"
#include "core/base/json.h"
#include "core/storage/profile.h"

namespace vpn_core {

struct ServerEndpoint {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const ServerEndpoint&) const = default;
};

// An outbound whose protocol, as the core reads it, dials a server (outbound_protocol.h).
bool is_server_outbound(const Json& outbound);

// The text "tag" of a server outbound (an empty text counts), else none.
std::optional<std::string> server_outbound_tag(const Json& outbound);

// The text "tag" of a freedom outbound ("freedom" or "direct" as the core reads it), else none.
std::optional<std::string> freedom_outbound_tag(const Json& outbound);

// The host and port the outbound dials, as the core reads them: a flat "address" of its "settings" (not
// WireGuard's), else the first "vnext"/"servers"/"peers" entry or "settings" itself; an "address" is read as the core
// reads an address (core_address_text) with the "port" key, a WireGuard "endpoint" as "host:port" or "[host]:port".
std::optional<ServerEndpoint> outbound_endpoint(const Json& outbound);
// The same for one server entry (an element of those lists, or "settings" itself).
std::optional<ServerEndpoint> entry_endpoint(const Json& entry);
// Every server entry of an outbound: its "settings" object itself and every element of its "vnext", "servers" and
// "peers" lists in every spelling, whichever of them the core dials.
std::vector<const Json*> server_entries(const Json& outbound);

// A profile's own server as it is dialled (dialled_host, whose refusal is returned), or the distinct endpoints of
// its template's server outbounds in order; a template that gives a key the program reads twice is refused
// (provider_key_clashes.h).
Result<std::vector<ServerEndpoint>> server_endpoints(const Profile& profile);

}  // namespace vpn_core
