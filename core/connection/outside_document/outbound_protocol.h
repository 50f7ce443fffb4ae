#pragma once
// What an outbound of a document from outside is, as the core decides it: its "protocol" text (the key matched as
// the core reads keys) lowered the way the core lowers it, then looked up among the core's names, where "direct" is
// another name for freedom and "block" for blackhole.

#include <functional>
#include <optional>
#include <string>

#include "core/base/core_error.h"
#include "core/base/json.h"

namespace vpn_core {

enum class OutboundProtocol {
  Blackhole,
  Dns,
  Freedom,
  Http,
  Hysteria,
  Loopback,
  Shadowsocks,
  Socks,
  Trojan,
  Vless,
  Vmess,
  Wireguard,
};

// None for a value that is no object, has no text "protocol", or names no protocol of the core.
std::optional<OutboundProtocol> outbound_protocol(const Json& outbound);

// The protocols whose outbound dials a server of the provider's.
bool dials_a_server(OutboundProtocol protocol);

bool is_outbound_of(const Json& outbound, OutboundProtocol protocol);

// Calls visit with every element of the document's outbound lists (every spelling of "outbounds") and its place
// ("outbounds[0]"); the first failure ends the walk.
Result<void> for_each_outbound(Json& document, const std::function<Result<void>(Json&, const std::string&)>& visit);

}  // namespace vpn_core
