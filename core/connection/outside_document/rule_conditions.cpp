#include "core/connection/outside_document/rule_conditions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/base/go_json_keys.h"
#include "core/base/text.h"
#include "core/connection/outside_document/ip_ranges.h"

namespace vpn_core {
namespace {

using PortRange = std::pair<unsigned, unsigned>;

// Keys that name the rule or its target, not a condition.
constexpr std::array<std::string_view, 4> kNoConditions = {"type", "ruleTag", "outboundTag", "balancerTag"};

bool reads_as_any(std::string_view key, std::span<const std::string_view> fields) {
  return std::any_of(fields.begin(), fields.end(), [&](std::string_view field) { return is_field_key(key, field); });
}

std::optional<unsigned> port_number(std::string_view digits) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 65535) {
    return std::nullopt;
  }
  return value;
}

// A port list as the core reads it: a number (one port; 0 is none), or a text of ports and "from-to" ranges joined
// by ",". Spaces are not looked at. A piece the core could not read in advance ("env:...") counts for no port.
std::optional<std::vector<PortRange>> port_ranges(const Json& value) {
  std::vector<PortRange> ranges;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > 65535) return std::nullopt;
    if (number != 0) ranges.emplace_back(number, number);
    return ranges;
  }
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  std::erase(text, ' ');
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, rest.find(','));
    rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
    if (piece.empty() || piece.starts_with("env:")) continue;
    const auto dash = piece.find('-');
    const auto from = port_number(piece.substr(0, dash));
    const auto to = dash == std::string_view::npos ? from : port_number(piece.substr(dash + 1));
    if (!from || !to) return std::nullopt;
    ranges.emplace_back(*from, *to);
  }
  return ranges;
}

bool ports_cover_every_port(std::vector<PortRange> ranges) {
  std::sort(ranges.begin(), ranges.end());
  unsigned needed = 1;
  for (const auto& [from, to] : ranges) {
    if (from > needed) return false;
    needed = std::max(needed, to + 1);
    if (needed > 65535) return true;
  }
  return false;
}

bool port_condition_holds(const Json& value, const std::vector<std::uint16_t>* ports) {
  const auto ranges = port_ranges(value);
  if (!ranges) return false;
  if (ports_cover_every_port(*ranges)) return true;
  if (!ports) return false;
  return !ports->empty() && std::all_of(ports->begin(), ports->end(), [&](unsigned port) {
    return std::any_of(ranges->begin(), ranges->end(),
                       [&](const PortRange& range) { return range.first <= port && port <= range.second; });
  });
}

bool address_condition_holds(const Json& value, const std::vector<IpAddress>& addresses) {
  const auto entries = core_text_list(value);
  if (!entries || addresses.empty()) return false;
  return std::all_of(addresses.begin(), addresses.end(), [&](const IpAddress& address) {
    return std::any_of(entries->begin(), entries->end(), [&](std::string_view entry) {
      const auto range = parse_range_entry(entry);
      return range && in_range(address, *range);
    });
  });
}

bool names_a_whole_network(const Json& value) {
  const auto networks = core_text_list(value);
  return networks && std::any_of(networks->begin(), networks->end(), [](std::string_view network) {
           const std::string word = ascii_lower(trim_whitespace(network));
           return word == "tcp" || word == "udp";
         });
}

bool condition_holds(std::string_view key, const Json& value, const RequestOrigin& origin) {
  if (is_field_key(key, "port") || is_field_key(key, "sourcePort")) return port_condition_holds(value, nullptr);
  if (is_field_key(key, "localPort")) return port_condition_holds(value, &origin.ports);
  if (is_field_key(key, "network")) return names_a_whole_network(value);
  if (is_field_key(key, "ip")) {
    const auto entries = core_text_list(value);
    return entries && ranges_cover_every_address(*entries);
  }
  if (is_field_key(key, "source") || is_field_key(key, "sourceIP") || is_field_key(key, "localIP")) {
    return address_condition_holds(value, origin.addresses);
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::string_view>> core_text_list(const Json& value) {
  std::vector<std::string_view> texts;
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos; text.remove_prefix(comma + 1)) {
      texts.push_back(text.substr(0, comma));
    }
    texts.push_back(text);
    return texts;
  }
  if (!value.is_array()) return std::nullopt;
  for (const Json& element : value) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get_ref<const std::string&>());
  }
  return texts;
}

std::optional<RuleTarget> rule_target(const Json& rule) {
  for (const char* key : {"outboundTag", "balancerTag"}) {
    const std::string* tag = find_text_field(rule, key);
    if (tag && !tag->empty()) return RuleTarget{key, *tag};
  }
  return std::nullopt;
}

RequestOrigin origin_of_inbounds(const Json& document) {
  RequestOrigin origin;
  const Json* inbounds = find_field(document, "inbounds");
  if (!inbounds || !inbounds->is_array()) return origin;
  for (const Json& inbound : *inbounds) {
    const std::string* tag = find_text_field(inbound, "tag");
    origin.inbound_tags.push_back(tag ? *tag : std::string());
    if (const std::string* listen = find_text_field(inbound, "listen")) {
      if (auto address = parse_ip_literal(*listen)) origin.addresses.push_back(*address);
    }
    if (const Json* port = find_field(inbound, "port"); port && port->is_number_unsigned()) {
      if (const auto number = port->get<std::uint64_t>(); number <= 65535) {
        origin.ports.push_back(static_cast<std::uint16_t>(number));
      }
    }
  }
  return origin;
}

std::optional<std::vector<std::string>> inbound_tags_of(const Json& rule) {
  const Json* condition = find_field(rule, "inboundTag");
  if (!condition || condition->is_null()) return std::nullopt;
  std::vector<std::string> tags;
  if (const auto texts = core_text_list(*condition)) {
    for (const std::string_view tag : *texts) {
      if (!tag.empty()) tags.emplace_back(tag);
    }
  }
  return tags;
}

bool holds_apart_from_inbound(const Json& rule, const RequestOrigin& origin) {
  if (!rule.is_object()) return false;
  for (const auto& [key, value] : rule.items()) {
    if (value.is_null() || is_field_key(key, "inboundTag") || reads_as_any(key, kNoConditions)) continue;
    if (!condition_holds(key, value, origin)) return false;
  }
  return true;
}

bool catches_every_request(const Json& rule, const RequestOrigin& origin) {
  if (!holds_apart_from_inbound(rule, origin)) return false;
  const auto named = inbound_tags_of(rule);
  return !named || std::all_of(origin.inbound_tags.begin(), origin.inbound_tags.end(), [&](const std::string& tag) {
    return std::find(named->begin(), named->end(), tag) != named->end();
  });
}

}  // namespace vpn_core
