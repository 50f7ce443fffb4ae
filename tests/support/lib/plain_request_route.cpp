/*
 * Follows one fixed request through a document's routing. The Router tries the rules in order and
 * judges each condition with the helpers above it, against the constants that describe the
 * request. The rule that matches leads to outbounds by tag or through a balancer, and with no
 * match the first outbound is used. An ordinary outbound is added to the exits, while a loopback
 * sends the search back to the rules under another inbound tag, one level deeper. All of a
 * balancer's candidates are followed, so the result lists possibilities, not one choice.
 */
#include "tests/support/lib/plain_request_route.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>

#include "core/base/go_regexp.h"
#include "platform/system_info.h"

namespace orvane_test {
namespace {

using vpn_core::Json;

constexpr std::uint16_t kSourcePort = 50000;
constexpr std::uint16_t kDestinationPort = 443;
constexpr std::uint32_t kDestination = (198u << 24) | (51u << 16) | (100u << 8) | 7u;
constexpr std::uint32_t kSource = (127u << 24) | 1u;
constexpr const char* kSniffedProtocol = "tls";
// Depth grows by one at each loopback, so a path may pass 16 of them. The limit is what ends a
// loop, and such a path adds no exit.
constexpr int kDepthLimit = 16;

std::string lower(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  // getline gives no piece after a final separator, so it is added here: "a," becomes "a" and "",
  // while an empty text gives no pieces at all.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// Reads a list in either of its written forms: a string is cut at commas, an array's strings are
// taken whole and its other elements dropped. Pieces are not trimmed, and any other type gives an
// empty list.
std::vector<std::string> texts(const Json& value) {
  if (value.is_string()) return split(value.get<std::string>(), ',');
  std::vector<std::string> list;
  if (value.is_array()) {
    for (const Json& element : value) {
      if (element.is_string()) list.push_back(element.get<std::string>());
    }
  }
  return list;
}

// Go's strings.TrimSpace: every character of Unicode's White_Space at both ends.
std::string trim_space(std::string text) {
  static const char* const kSpaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085",
                                        "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                        "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                        "\u2029", "\u202f", "\u205f", "\u3000"};
  // Passes repeat until one removes nothing, since taking away one kind of space may bare another:
  // for " \t80" the first pass removes the space and the second the tab.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string space : kSpaces) {
      if (text.starts_with(space)) text.erase(0, space.size()), trimmed = true;
      if (text.ends_with(space)) text.erase(text.size() - space.size()), trimmed = true;
    }
  }
  return text;
}

// A port list's ranges: a number (0 is none) or pieces "port" and "from-to", trimmed. An empty list is no
// condition at all.
std::vector<std::pair<unsigned, unsigned>> port_ranges(const Json& value) {
  std::vector<std::pair<unsigned, unsigned>> ranges;
  if (value.is_number_unsigned()) {
    if (value.get<unsigned>() != 0) ranges.emplace_back(value.get<unsigned>(), value.get<unsigned>());
    return ranges;
  }
  if (!value.is_string()) return ranges;
  for (const std::string& piece : split(value.get<std::string>(), ',')) {
    const std::string trimmed = trim_space(piece);
    unsigned from = 0;
    unsigned to = 0;
    // The two-number form is tried first, because "%u" alone would also accept "1000-2000" and
    // keep only 1000. A piece that fits neither form adds no range.
    if (std::sscanf(trimmed.c_str(), "%u-%u", &from, &to) == 2) {
      ranges.emplace_back(from, to);
    } else if (std::sscanf(trimmed.c_str(), "%u", &from) == 1) {
      ranges.emplace_back(from, from);
    }
  }
  return ranges;
}

// Both ends of a range count: "1-442,444" refuses 443 and "400-443" takes it. A value that yields
// no ranges holds for every port.
bool port_in(const Json& value, unsigned port) {
  const auto ranges = port_ranges(value);
  return ranges.empty() || std::any_of(ranges.begin(), ranges.end(),
                                       [&](const auto& range) { return range.first <= port && port <= range.second; });
}

bool ipv4_in_cidr(const std::string& entry, std::uint32_t address) {
  unsigned a = 0, b = 0, c = 0, d = 0, prefix = 32;
  char tail = 0;
  const int read = std::sscanf(entry.c_str(), "%u.%u.%u.%u/%u%c", &a, &b, &c, &d, &prefix, &tail);
  if ((read != 4 && read != 5) || prefix > 32) return false;
  const std::uint32_t network = (a << 24) | (b << 16) | (c << 8) | d;
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (network & mask) == (address & mask);
}

// IPv4 ranges, addresses and geoip:private only (the request's addresses are IPv4; no country list holds a
// documentation address), each reversed by every "!" before it or before its list's code.
bool ipv4_in(const Json& value, std::uint32_t address) {
  static const char* const kPrivate[] = {"0.0.0.0/8",      "10.0.0.0/8",     "100.64.0.0/10",
                                         "127.0.0.0/8",    "169.254.0.0/16", "172.16.0.0/12",
                                         "192.168.0.0/16", "224.0.0.0/4",    "255.255.255.255/32"};
  for (std::string entry : texts(value)) {
    bool reversed = false;
    while (entry.starts_with("!")) entry.erase(0, 1), reversed = !reversed;
    bool inside = false;
    const std::string lowered = lower(entry);
    if (lowered.starts_with("geoip:") || lowered.starts_with("ext:") || lowered.starts_with("ext-ip:")) {
      // "geoip:CODE" is "ext:geoip.dat:CODE".
      std::string code =
          lowered.starts_with("geoip:") ? "geoip.dat:" + lowered.substr(6) : lowered.substr(lowered.find(':') + 1);
      // "geoip:!private" has become "geoip.dat:!private" by now: the file is "geoip.dat", the rest
      // is "!private", and the loop below strips the "!" and turns the result round. Without a
      // colon the whole text is the file and the code is left empty.
      const std::string file = code.substr(0, code.find(':'));
      code.erase(0, std::min(code.size(), file.size() + 1));
      while (code.starts_with("!")) code.erase(0, 1), reversed = !reversed;
      if (file == "geoip.dat" && code == "private") {
        inside = std::any_of(std::begin(kPrivate), std::end(kPrivate),
                             [&](const char* range) { return ipv4_in_cidr(range, address); });
      }
    } else {
      inside = ipv4_in_cidr(entry, address);
    }
    if (inside != reversed) return true;
  }
  return false;
}

// A domain rule entry against a name, as the core's matchers take it.
bool name_in(const std::string& entry, const std::string& name) {
  const auto after = [&](const char* prefix) { return entry.substr(std::string(prefix).size()); };
  if (entry.starts_with("regexp:")) {
    const auto pattern = vpn_core::GoRegexp::compile(after("regexp:"));
    // A pattern that does not compile matches no name.
    return pattern && pattern->found_in(name);
  }
  if (entry.starts_with("keyword:")) return name.find(after("keyword:")) != std::string::npos;
  if (entry.starts_with("full:")) return name == after("full:");
  if (entry.starts_with("domain:")) {
    const std::string domain = after("domain:");
    return name == domain || name.ends_with("." + domain);
  }
  // These kinds are not looked up and simply never hold; they must be caught before the plain
  // entry below, which is a substring test.
  if (entry.starts_with("geosite:") || entry.starts_with("ext:") || entry.starts_with("dotless:")) return false;
  return name.find(entry) != std::string::npos;
}

// The program that makes the request, with forward slashes as the core reads a path, and its name.
std::string requesting_program() {
  return platform::kGoOperatingSystem == std::string_view("windows") ? "C:/Program Files/Browser/browser.exe"
                                                                     : "/usr/bin/browser";
}
// Must stay the last part of requesting_program()'s path without ".exe", or entries that give a
// name and entries that give a path would describe different programs.
constexpr const char* kProgramName = "browser";

// A "process" entry (a backslash read as "/"): a folder, ending in "/", takes the programs below it; a path the program
// at it; a name, ".exe" trimmed, the program of that name.
bool program_in(const Json& value) {
  const std::string path = requesting_program();
  for (std::string entry : texts(value)) {
    std::replace(entry.begin(), entry.end(), '\\', '/');
    if (entry.empty()) continue;
    if (entry.ends_with("/")) {
      if (path.starts_with(entry)) return true;
    } else if (entry.find('/') != std::string::npos) {
      if (entry == path) return true;
    } else {
      if (entry.ends_with(".exe")) entry.resize(entry.size() - 4);
      if (entry == kProgramName) return true;
    }
  }
  return false;
}

// A "protocol" entry takes a sniffed protocol it begins; empty entries are dropped.
bool protocol_in(const Json& value) {
  for (const std::string& entry : texts(value)) {
    // The entry may be shorter than the protocol, not longer: "t" and "tls" hold, "tls1" does not.
    // An empty entry begins every text, hence the first test.
    if (!entry.empty() && std::string(kSniffedProtocol).starts_with(entry)) return true;
  }
  return false;
}

// A condition the core builds only when its list has elements.
bool is_empty_list(const Json& value) { return (value.is_array() || value.is_object()) && value.empty(); }

// Holds the state of one search: the document by reference, so it must outlive the Router, the
// requested name, and the exits, which grow as route() and the leave_by functions call each other.
class Router {
 public:
  Router(const Json& document, std::string name) : document_(document), name_(std::move(name)) {}

  // The first matching rule ends the search at this level, and its outboundTag goes before its
  // balancerTag. A rule with neither gives no exit; only when no rule matches does the request go
  // to the first outbound.
  void route(const std::string& inbound, int depth) {
    if (depth > kDepthLimit) return;
    const Json& rules = routing_member("rules");
    for (const Json& rule : rules.is_array() ? rules : Json::array()) {
      if (!matches(rule, inbound)) continue;
      const std::string out = text_member(rule, "outboundTag");
      if (!out.empty()) return leave_by_tag(out, depth);
      const std::string balancer = text_member(rule, "balancerTag");
      if (!balancer.empty()) return leave_by_balancer(balancer, depth);
      return;
    }
    leave_by_first(depth);
  }

  std::vector<RequestExit> exits;

 private:
  const Json& routing_member(const char* key) const {
    // A shared null value lets the function return a reference even when the member is absent;
    // callers test for an array before they use it.
    static const Json kNone;
    const auto routing = document_.find("routing");
    if (routing == document_.end() || !routing->is_object() || !routing->contains(key)) return kNone;
    return routing->at(key);
  }

  static std::string text_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  }

  // The first inbound with the tag decides; without one the port is 0, and a localPort condition
  // is judged against that.
  std::uint16_t local_port(const std::string& inbound) const {
    for (const Json& entry : document_.value("inbounds", Json::array())) {
      if (entry.value("tag", "") == inbound) return entry.value("port", std::uint16_t{0});
    }
    return 0;
  }

  // All conditions must hold, so the first that fails ends the check. An unknown key leaves
  // `holds` false and the rule does not match, while a rule with no conditions left takes every
  // request. Domains are only gathered in the loop and judged after it, because two keys feed the
  // one list.
  bool matches(const Json& rule, const std::string& inbound) const {
    if (!rule.is_object()) return false;
    // A null sourceIP counts as absent and leaves "source" in force.
    const bool has_source_ip = rule.contains("sourceIP") && !rule.at("sourceIP").is_null();
    std::vector<std::string> domains;
    bool has_domains = false;
    for (const auto& [key, value] : rule.items()) {
      if (value.is_null() || is_empty_list(value) || key == "type" || key == "ruleTag" || key == "outboundTag" ||
          key == "balancerTag") {
        continue;
      }
      bool holds = false;
      if (key == "inboundTag") {
        const auto tags = texts(value);
        holds = std::find(tags.begin(), tags.end(), inbound) != tags.end();
      } else if (key == "network") {
        // One fitting piece is enough: "udp,TCP" holds.
        for (const std::string& network : texts(value)) holds = holds || lower(network) == "tcp";
      } else if (key == "port") {
        holds = port_in(value, kDestinationPort);
      } else if (key == "sourcePort") {
        holds = port_in(value, kSourcePort);
      } else if (key == "localPort") {
        holds = port_in(value, local_port(inbound));
      } else if (key == "vlessRoute") {
        // The route number is taken as 0: "0-100" holds and "53" does not.
        holds = port_in(value, 0);
      } else if (key == "ip") {
        // A request for a name is not resolved, so no "ip" condition can hold for it.
        holds = name_.empty() && ipv4_in(value, kDestination);
      } else if (key == "source" && has_source_ip) {
        holds = true;
      } else if (key == "source" || key == "sourceIP" || key == "localIP") {
        holds = ipv4_in(value, kSource);
      } else if (key == "localOS") {
        const auto systems = texts(value);
        holds = std::find(systems.begin(), systems.end(), platform::kGoOperatingSystem) != systems.end();
      } else if (key == "protocol") {
        holds = protocol_in(value);
      } else if (key == "process") {
        holds = program_in(value);
      } else if (key == "domain" || key == "domains") {
        const auto entries = texts(value);
        domains.insert(domains.end(), entries.begin(), entries.end());
        has_domains = true;
        // Provisional, so that the loop goes on to the other conditions; the return below gives
        // the verdict on the names.
        holds = true;
      }
      if (!holds) return false;
    }
    return !has_domains || (!name_.empty() && std::any_of(domains.begin(), domains.end(),
                                                          [&](const auto& entry) { return name_in(entry, name_); }));
  }

  // A loopback is never an exit itself: the search starts again with the inbound tag from its
  // settings. Other outbounds are recorded once, though two selectors may both reach them.
  void leave_by(const Json& outbound, int depth) {
    const std::string protocol = text_member(outbound, "protocol");
    if (lower(protocol) == "loopback") {
      return route(text_member(outbound.value("settings", Json::object()), "inboundTag"), depth + 1);
    }
    RequestExit exit{text_member(outbound, "tag"), protocol};
    if (std::find(exits.begin(), exits.end(), exit) == exits.end()) exits.push_back(std::move(exit));
  }

  // Follows every outbound with the tag, not just the first; a tag that no outbound has gives no
  // exit.
  void leave_by_tag(const std::string& tag, int depth) {
    for (const Json& outbound : document_.value("outbounds", Json::array())) {
      if (text_member(outbound, "tag") == tag) leave_by(outbound, depth);
    }
  }

  void leave_by_first(int depth) {
    const Json outbounds = document_.value("outbounds", Json::array());
    if (!outbounds.empty()) leave_by(outbounds.front(), depth);
  }

  // The selected outbounds and the fallback are both followed, since either may carry the request.
  // Selectors are prefixes: "proxy" takes "proxy-1" and "proxy-2". Outbounds without a tag cannot
  // be selected, but may still be reached as the first outbound.
  void leave_by_balancer(const std::string& tag, int depth) {
    const Json& balancers = routing_member("balancers");
    for (const Json& balancer : balancers.is_array() ? balancers : Json::array()) {
      if (text_member(balancer, "tag") != tag) continue;
      for (const std::string& selector : texts(balancer.value("selector", Json::array()))) {
        for (const Json& outbound : document_.value("outbounds", Json::array())) {
          const std::string candidate = text_member(outbound, "tag");
          if (!candidate.empty() && candidate.starts_with(selector)) leave_by(outbound, depth);
        }
      }
      const std::string fallback = text_member(balancer, "fallbackTag");
      if (fallback.empty()) {
        leave_by_first(depth);
      } else {
        leave_by_tag(fallback, depth);
      }
    }
  }

  const Json& document_;
  const std::string name_;
};

}  // namespace

// The exits come in the order the search finds them, and the list is empty when every path ends
// without an outbound.
std::vector<RequestExit> plain_request_exits(const Json& document, const std::string& inbound_tag,
                                             const std::string& name) {
  Router router(document, name);
  router.route(inbound_tag, 0);
  return router.exits;
}

bool is_server_protocol(const std::string& protocol) {
  constexpr std::array<const char*, 8> kServers = {"vless", "vmess", "trojan",   "shadowsocks",
                                                   "socks", "http",  "hysteria", "wireguard"};
  const std::string word = lower(protocol);
  // `word` is a std::string, so this compares the characters and not two pointers.
  return std::any_of(kServers.begin(), kServers.end(), [&](const char* server) { return word == server; });
}

}  // namespace orvane_test
