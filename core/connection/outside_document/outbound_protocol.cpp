/*
 * Turns an outbound's protocol text into an enum value and answers from that value whether the
 * outbound dials a server. The lookup goes through one table of names, so aliases are settled
 * there and the other checks compare enum values, not text. A separate walk hands out the elements
 * of the outbound lists for changing in place.
 */
#include "core/connection/outside_document/outbound_protocol.h"

#include <string_view>
#include <utility>

#include "core/base/go_json_keys.h"
#include "core/base/result.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {
namespace {

// Names are written in lower case, since the outbound's text is lowered before it is compared; an
// entry with a capital letter would not match.
constexpr std::pair<std::string_view, OutboundProtocol> kCoreNames[] = {
    {"blackhole", OutboundProtocol::Blackhole},
    {"block", OutboundProtocol::Blackhole},
    {"dns", OutboundProtocol::Dns},
    {"freedom", OutboundProtocol::Freedom},
    {"direct", OutboundProtocol::Freedom},
    {"http", OutboundProtocol::Http},
    {"hysteria", OutboundProtocol::Hysteria},
    {"loopback", OutboundProtocol::Loopback},
    {"shadowsocks", OutboundProtocol::Shadowsocks},
    {"socks", OutboundProtocol::Socks},
    {"trojan", OutboundProtocol::Trojan},
    {"vless", OutboundProtocol::Vless},
    {"vmess", OutboundProtocol::Vmess},
    {"wireguard", OutboundProtocol::Wireguard},
};

}  // namespace

std::optional<OutboundProtocol> outbound_protocol(const Json& outbound) {
  const std::string* text = find_text_field(outbound, "protocol");
  if (!text) return std::nullopt;
  for (const auto& [name, protocol] : kCoreNames) {
    if (lowers_to(*text, name)) return protocol;
  }
  return std::nullopt;
}

// Listing each enumerator without a default lets the compiler warn when a new protocol is added
// and not sorted into one of the two groups.
bool dials_a_server(OutboundProtocol protocol) {
  switch (protocol) {
    case OutboundProtocol::Http:
    case OutboundProtocol::Hysteria:
    case OutboundProtocol::Shadowsocks:
    case OutboundProtocol::Socks:
    case OutboundProtocol::Trojan:
    case OutboundProtocol::Vless:
    case OutboundProtocol::Vmess:
    case OutboundProtocol::Wireguard:
      return true;
    case OutboundProtocol::Blackhole:
    case OutboundProtocol::Dns:
    case OutboundProtocol::Freedom:
    case OutboundProtocol::Loopback:
      return false;
  }
  // Reached just for a value outside the enumerators; it counts as no server.
  return false;
}

// An outbound with an unknown or absent protocol matches none of the values, so callers need no
// check of their own before asking.
bool is_outbound_of(const Json& outbound, OutboundProtocol protocol) {
  const auto found = outbound_protocol(outbound);
  return found && *found == protocol;
}

Result<void> for_each_outbound(Json& document, const std::function<Result<void>(Json&, const std::string&)>& visit) {
  for (const std::string& key : field_keys(document, "outbounds")) {
    Json& outbounds = document[key];
    if (!outbounds.is_array()) continue;
    for (std::size_t index = 0; index < outbounds.size(); ++index) {
      // The element is passed by reference, so visit may change it. A failure returns at once, and
      // changes made to earlier elements stay in the document.
      TRY(visit(outbounds[index], element_place(key, index)));
    }
  }
  return {};
}

}  // namespace vpn_core
