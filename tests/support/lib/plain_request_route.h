#pragma once
// Where a plain request leaves an Xray document, followed the way the core routes it, written apart from the
// program's own reading of routing so that tests of that reading prove something. The request: TCP from
// 127.0.0.1:50000, to 198.51.100.7:443 (an address, so that no domain condition holds) or to a name, sniffed as
// "tls", into the given inbound (SOCKS or HTTP, without a user), whose port the document's inbounds give, from a
// browser (/usr/bin/browser, or C:/Program Files/Browser/browser.exe on Windows) on a core that runs on this system.
// The first rule whose every condition holds takes it, read as the core's decoder reads a rule: an empty list or
// object is no condition, port pieces are trimmed of white space, "source" counts only without "sourceIP", "domain"
// and "domains" are one list, an "ip" entry ("geoip:CODE", "ext:FILE:CODE", "ext-ip:FILE:CODE" or a range) is
// reversed by each "!" before it or its code, a "protocol" entry takes what it begins, a "process" entry ending in
// "/" takes the programs below that folder. A balancer may hand it to any outbound
// whose tag begins with one of its selectors, to its fallbackTag, or without one to the first outbound; a loopback
// outbound hands it back under its settings.inboundTag; no rule: the first outbound.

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
// With a name, the request is for that name (and its address is not known).
std::vector<RequestExit> plain_request_exits(const vpn_core::Json& document, const std::string& inbound_tag,
                                             const std::string& name = {});

// The protocol dials a server: vless, vmess, trojan, shadowsocks, socks, http, hysteria or wireguard, in any case.
bool is_server_protocol(const std::string& protocol);

}  // namespace orvane_test
