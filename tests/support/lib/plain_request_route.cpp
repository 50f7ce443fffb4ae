#include "tests/support/lib/plain_request_route.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>

namespace orvane_test {
namespace {

using vpn_core::Json;

constexpr std::uint16_t kSourcePort = 50000;
constexpr std::uint16_t kDestinationPort = 443;
constexpr std::uint32_t kDestination = (198u << 24) | (51u << 16) | (100u << 8) | 7u;
constexpr std::uint32_t kSource = (127u << 24) | 1u;
constexpr int kDepthLimit = 16;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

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

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

bool port_in(const Json& value, unsigned port) {
  if (value.is_number_unsigned()) return value.get<unsigned>() == port;
  if (!value.is_string()) return false;
  for (const std::string& piece : split(without_spaces(value.get<std::string>()), ',')) {
    unsigned from = 0;
    unsigned to = 0;
    if (std::sscanf(piece.c_str(), "%u-%u", &from, &to) == 2 && from <= port && port <= to) return true;
    if (std::sscanf(piece.c_str(), "%u", &from) == 1 && piece.find('-') == std::string::npos && from == port) {
      return true;
    }
  }
  return false;
}

// IPv4 ranges and addresses only: the request's addresses are IPv4.
bool ipv4_in(const Json& value, std::uint32_t address) {
  for (const std::string& entry : texts(value)) {
    unsigned a = 0, b = 0, c = 0, d = 0, prefix = 32;
    char tail = 0;
    const int read = std::sscanf(entry.c_str(), "%u.%u.%u.%u/%u%c", &a, &b, &c, &d, &prefix, &tail);
    if ((read != 4 && read != 5) || prefix > 32) continue;
    const std::uint32_t network = (a << 24) | (b << 16) | (c << 8) | d;
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    if ((network & mask) == (address & mask)) return true;
  }
  return false;
}

class Router {
 public:
  explicit Router(const Json& document) : document_(document) {}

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
    static const Json kNone;
    const auto routing = document_.find("routing");
    if (routing == document_.end() || !routing->is_object() || !routing->contains(key)) return kNone;
    return routing->at(key);
  }

  static std::string text_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  }

  std::uint16_t local_port(const std::string& inbound) const {
    for (const Json& entry : document_.value("inbounds", Json::array())) {
      if (entry.value("tag", "") == inbound) return entry.value("port", std::uint16_t{0});
    }
    return 0;
  }

  bool matches(const Json& rule, const std::string& inbound) const {
    if (!rule.is_object()) return false;
    for (const auto& [key, value] : rule.items()) {
      if (value.is_null() || key == "type" || key == "ruleTag" || key == "outboundTag" || key == "balancerTag") {
        continue;
      }
      bool holds = false;
      if (key == "inboundTag") {
        const auto tags = texts(value);
        holds = std::find(tags.begin(), tags.end(), inbound) != tags.end();
      } else if (key == "network") {
        for (const std::string& network : texts(value)) holds = holds || lower(without_spaces(network)) == "tcp";
      } else if (key == "port") {
        holds = port_in(value, kDestinationPort);
      } else if (key == "sourcePort") {
        holds = port_in(value, kSourcePort);
      } else if (key == "localPort") {
        holds = port_in(value, local_port(inbound));
      } else if (key == "ip") {
        holds = ipv4_in(value, kDestination);
      } else if (key == "source" || key == "sourceIP" || key == "localIP") {
        holds = ipv4_in(value, kSource);
      }
      if (!holds) return false;
    }
    return true;
  }

  void leave_by(const Json& outbound, int depth) {
    const std::string protocol = text_member(outbound, "protocol");
    if (lower(protocol) == "loopback") {
      return route(text_member(outbound.value("settings", Json::object()), "inboundTag"), depth + 1);
    }
    RequestExit exit{text_member(outbound, "tag"), protocol};
    if (std::find(exits.begin(), exits.end(), exit) == exits.end()) exits.push_back(std::move(exit));
  }

  void leave_by_tag(const std::string& tag, int depth) {
    for (const Json& outbound : document_.value("outbounds", Json::array())) {
      if (text_member(outbound, "tag") == tag) leave_by(outbound, depth);
    }
  }

  void leave_by_first(int depth) {
    const Json outbounds = document_.value("outbounds", Json::array());
    if (!outbounds.empty()) leave_by(outbounds.front(), depth);
  }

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
};

}  // namespace

std::vector<RequestExit> plain_request_exits(const Json& document, const std::string& inbound_tag) {
  Router router(document);
  router.route(inbound_tag, 0);
  return router.exits;
}

bool is_server_protocol(const std::string& protocol) {
  constexpr std::array<const char*, 8> kServers = {"vless", "vmess", "trojan",   "shadowsocks",
                                                   "socks", "http",  "hysteria", "wireguard"};
  const std::string word = lower(protocol);
  return std::any_of(kServers.begin(), kServers.end(), [&](const char* server) { return word == server; });
}

}  // namespace orvane_test
