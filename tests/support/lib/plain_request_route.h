#pragma once
// Where a plain request leaves an Xray document, followed the way the core routes it, written apart from the
// program's own reading of routing so that tests of that reading prove something. The request: TCP from
// 127.0.0.1:50000, to 198.51.100.7:443 (an address, so that no domain condition holds), into the given inbound,
// whose port the document's inbounds give. The first rule whose every condition holds takes it; a balancer may hand
// it to any outbound whose tag begins with one of its selectors, to its fallbackTag, or without one to the first
// outbound; a loopback outbound hands it back under its settings.inboundTag; no rule: the first outbound.

#include <string>
#include <vector>

#include "core/base/json.h"

namespace orvane_test {

struct RequestExit {
  std::string tag;
  std::string protocol;  // as written
  bool operator==(const RequestExit&) const = default;
};

// Every outbound the request may leave by (a loop ends the path that runs into it).
std::vector<RequestExit> plain_request_exits(const vpn_core::Json& document, const std::string& inbound_tag);

// The protocol dials a server: vless, vmess, trojan, shadowsocks, socks, http, hysteria or wireguard, in any case.
bool is_server_protocol(const std::string& protocol);

}  // namespace orvane_test
