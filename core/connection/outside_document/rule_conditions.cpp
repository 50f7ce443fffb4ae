#include "core/connection/outside_document/rule_conditions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/base/go_json_keys.h"
#include "core/base/text.h"
#include "core/connection/outside_document/domain_entries.h"
#include "core/connection/outside_document/ip_ranges.h"
#include "platform/system_info.h"

namespace vpn_core {
namespace {

// Keys that name the rule or its target, not a condition.
constexpr std::array<std::string_view, 4> kNoConditions = {"type", "ruleTag", "outboundTag", "balancerTag"};
// Conditions the program's inbounds hold no request to: they hold for some requests, else for none.
constexpr std::array<std::string_view, 3> kNarrowLists = {"user", "protocol", "process"};

bool reads_as_any(std::string_view key, std::span<const std::string_view> fields) {
  return std::any_of(fields.begin(), fields.end(), [&](std::string_view field) { return is_field_key(key, field); });
}

bool is_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit); }

std::optional<unsigned> port_number(std::string_view digits) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (!is_digits(digits) || ec != std::errc() || end != digits.data() + digits.size() || value > 65535) {
    return std::nullopt;
  }
  return value;
}

bool in_ranges(const std::vector<PortRange>& ranges, unsigned port) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const PortRange& range) { return range.first <= port && port <= range.second; });
}

// Sorts the ranges.
bool ports_cover_every_port(std::vector<PortRange>& ranges) {
  std::sort(ranges.begin(), ranges.end());
  unsigned needed = 1;
  for (const auto& [from, to] : ranges) {
    if (from > needed) return false;
    needed = std::max(needed, to + 1);
    if (needed > 65535) return true;
  }
  return false;
}

// A port list without a port: the core builds a condition that holds for none, or none at all.
Reach port_reach(const Json& value, const std::vector<std::uint16_t>* ports) {
  auto ranges = port_ranges(value);
  if (!ranges || ranges->empty()) return Reach::Unsure;
  if (ports_cover_every_port(*ranges)) return Reach::Every;
  if (!ports || ports->empty()) return Reach::Some;
  return std::all_of(ports->begin(), ports->end(), [&](unsigned port) { return in_ranges(*ranges, port); })
             ? Reach::Every
             : Reach::Some;
}

// Every request of the program's inbounds has the VLESS route 0.
Reach vless_route_reach(const Json& value) {
  const auto ranges = port_ranges(value);
  if (!ranges || ranges->empty()) return Reach::Unsure;
  return in_ranges(*ranges, 0) ? Reach::Every : Reach::Some;
}

bool all_blank(const std::vector<std::string_view>& pieces) {
  return std::all_of(pieces.begin(), pieces.end(),
                     [](std::string_view piece) { return trim_whitespace(piece).empty(); });
}

// How a list reaches when one of its pieces must name the word: as written, or only once trimmed of white space.
// A list of blank pieces is a condition the program cannot place.
Reach naming_reach(const std::vector<std::string_view>& pieces, std::string_view word, bool ignoring_case) {
  Reach reach = Reach::Some;
  for (const std::string_view piece : pieces) {
    const auto same = [&](std::string_view text) {
      return ignoring_case ? equals_ignoring_ascii_case(text, word) : text == word;
    };
    if (same(piece)) return Reach::Every;
    if (same(trim_whitespace(piece))) reach = Reach::Unsure;
  }
  return all_blank(pieces) ? Reach::Unsure : reach;
}

RuleReach network_reach(const Json& value) {
  const auto pieces = core_text_list(value);
  if (!pieces) return {Reach::Unsure, Reach::Unsure};
  if (pieces->empty()) return {};
  return {naming_reach(*pieces, "tcp", true), naming_reach(*pieces, "udp", true)};
}

Reach local_os_reach(const Json& value) {
  const auto pieces = core_text_list(value);
  if (!pieces) return Reach::Unsure;
  if (pieces->empty()) return Reach::Every;
  // The users' system, and the one this build runs on.
  return std::max(naming_reach(*pieces, "windows", false), naming_reach(*pieces, platform::kGoOperatingSystem, false));
}

std::optional<std::vector<AddressListEntry>> address_list(const std::vector<std::string_view>& pieces) {
  std::vector<AddressListEntry> entries;
  for (const std::string_view piece : pieces) {
    auto entry = parse_address_list_entry(piece);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// An "ip" list that takes every public address holds for every request to an address (not for one that carries a
// name).
Reach destination_reach(const Json& value) {
  const auto pieces = core_text_list(value);
  if (!pieces) return Reach::Unsure;
  if (pieces->empty()) return Reach::Every;
  const auto entries = address_list(*pieces);
  if (!entries) return Reach::Unsure;
  return takes_every_public_address(*entries) ? Reach::Unsure : Reach::Some;
}

Reach origin_address_reach(const Json& value, const std::vector<IpAddress>& addresses) {
  const auto pieces = core_text_list(value);
  if (!pieces) return Reach::Unsure;
  if (pieces->empty()) return Reach::Every;
  const auto entries = address_list(*pieces);
  if (!entries || addresses.empty()) return Reach::Unsure;
  Reach reach = Reach::Every;
  for (const IpAddress& address : addresses) {
    const auto taken = takes_address(*entries, address);
    if (!taken) reach = Reach::Unsure;
    if (taken == false) return Reach::Some;
  }
  return reach;
}

// "domain" and "domains" are one condition: their entries joined.
Reach domain_reach(const std::vector<const Json*>& values) {
  bool any_entry = false;
  bool every_name = false;
  for (const Json* value : values) {
    const auto pieces = core_text_list(*value);
    if (!pieces) return Reach::Unsure;
    any_entry = any_entry || !pieces->empty();
    every_name = every_name || std::any_of(pieces->begin(), pieces->end(), domain_entry_takes_every_name);
  }
  if (!any_entry) return Reach::Every;
  return every_name ? Reach::Unsure : Reach::Some;
}

Reach narrow_list_reach(const Json& value) {
  const auto pieces = core_text_list(value);
  if (!pieces) return Reach::Unsure;
  if (pieces->empty()) return Reach::Every;
  return all_blank(*pieces) ? Reach::Unsure : Reach::Some;
}

Reach attributes_reach(const Json& value) {
  if (!value.is_object()) return Reach::Unsure;
  if (value.empty()) return Reach::Every;
  return std::all_of(value.begin(), value.end(), [](const Json& pattern) { return pattern.is_string(); })
             ? Reach::Some
             : Reach::Unsure;
}

}  // namespace

std::optional<std::vector<PortRange>> port_ranges(const Json& value) {
  std::vector<PortRange> ranges;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > 0xFFFFFFFFu) return std::nullopt;
    if (number != 0) ranges.emplace_back(number, number);
    return ranges;
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view rest = value.get_ref<const std::string&>();
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view piece = trim_whitespace(rest.substr(0, comma));
    if (!piece.empty() && piece.find("env:") == std::string_view::npos) {
      const auto dash = piece.find('-');
      // A single port is read as a JSON number: no leading zero.
      if (dash == std::string_view::npos && piece.size() > 1 && piece.front() == '0') return std::nullopt;
      const auto from = port_number(piece.substr(0, dash));
      const auto to = dash == std::string_view::npos ? from : port_number(piece.substr(dash + 1));
      if (!from || !to || *from > *to) return std::nullopt;
      ranges.emplace_back(*from, *to);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ranges;
}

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
      const std::string_view trimmed = trim_whitespace(tag);
      if (!tag.empty()) tags.emplace_back(tag);
      if (!trimmed.empty() && trimmed != tag) tags.emplace_back(trimmed);
    }
  }
  return tags;
}

Reach inbound_reach_for(const Json& rule, std::string_view tag) {
  const Json* condition = rule.is_object() ? find_field(rule, "inboundTag") : nullptr;
  if (!condition || condition->is_null()) return Reach::Every;
  const auto pieces = core_text_list(*condition);
  if (!pieces) return Reach::Unsure;
  if (pieces->empty()) return Reach::Every;
  return naming_reach(*pieces, tag, false);
}

RuleReach reach_apart_from_inbound(const Json& rule, const RequestOrigin& origin) {
  RuleReach reach;
  if (!rule.is_object()) return {Reach::Some, Reach::Some};
  // The core reads "source" only when "sourceIP" is absent (or null).
  const bool has_source_ip = std::any_of(rule.items().begin(), rule.items().end(), [](const auto& member) {
    return !member.value().is_null() && is_field_key(member.key(), "sourceIP");
  });
  std::vector<const Json*> domains;
  for (const auto& [key, value] : rule.items()) {
    if (!reach.may_catch_all()) return reach;
    if (value.is_null() || is_field_key(key, "inboundTag") || reads_as_any(key, kNoConditions)) continue;
    if (is_field_key(key, "port") || is_field_key(key, "sourcePort")) {
      reach.limit(port_reach(value, nullptr));
    } else if (is_field_key(key, "localPort")) {
      reach.limit(port_reach(value, &origin.ports));
    } else if (is_field_key(key, "vlessRoute")) {
      reach.limit(vless_route_reach(value));
    } else if (is_field_key(key, "network")) {
      const RuleReach networks = network_reach(value);
      reach.limit(networks.tcp, networks.udp);
    } else if (is_field_key(key, "ip")) {
      reach.limit(destination_reach(value));
    } else if (is_field_key(key, "source")) {
      if (!has_source_ip) reach.limit(origin_address_reach(value, origin.addresses));
    } else if (is_field_key(key, "sourceIP") || is_field_key(key, "localIP")) {
      reach.limit(origin_address_reach(value, origin.addresses));
    } else if (is_field_key(key, "domain") || is_field_key(key, "domains")) {
      // Judged last: a pattern costs more than the other conditions.
      domains.push_back(&value);
    } else if (reads_as_any(key, kNarrowLists)) {
      reach.limit(narrow_list_reach(value));
    } else if (is_field_key(key, "attrs")) {
      reach.limit(attributes_reach(value));
    } else if (is_field_key(key, "localOS")) {
      reach.limit(local_os_reach(value));
    } else {
      reach.limit(Reach::Unsure);
    }
  }
  if (!domains.empty() && reach.may_catch_all()) reach.limit(domain_reach(domains));
  return reach;
}

RuleReach reach_of(const Json& rule, const RequestOrigin& origin) {
  RuleReach reach = reach_apart_from_inbound(rule, origin);
  for (const std::string& tag : origin.inbound_tags) {
    if (!reach.may_catch_all()) break;
    reach.limit(inbound_reach_for(rule, tag));
  }
  return reach;
}

}  // namespace vpn_core
