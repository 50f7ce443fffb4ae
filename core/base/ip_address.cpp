/*
 * Reads IP literals and address-port pairs into numeric values, and writes the values back as
 * text. The parsers cut parts from the front of a view and return nullopt at the first part that
 * does not fit, so no partial result gets out. The IPv6 parser reads the sides of "::" separately
 * and borrows the IPv4 parser for a dotted tail; the socket address parser picks one of the two by
 * the opening bracket. Formatting goes the other way, with IPv4-mapped addresses handled before
 * the general IPv6 form. No state is kept between calls.
 */
#include "core/base/ip_address.h"

#include <cstddef>

#include "core/base/hex.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

// Must equal the size of Ipv6::segments: parse_ipv6_literal assigns one array to the other.
constexpr std::size_t max_ipv6_groups = 8;

std::optional<std::uint8_t> parse_octet(std::string_view part) {
  // Three digits at most keep the value under 1000, so the range check can wait until after the
  // loop. "0" passes, "01" and "" do not.
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
  unsigned value = 0;
  for (const char c : part) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint16_t> parse_hex_group(std::string_view part) {
  // Four hexadecimal digits reach 0xFFFF at most, so the final cast loses nothing and no range
  // check is needed.
  if (part.empty() || part.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (const char c : part) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// Only the first `count` values were read; the rest stay zero.
struct Groups {
  std::array<std::uint16_t, max_ipv6_groups> values{};
  std::size_t count = 0;
};

// "g:g:...:g", where the last part may be a dotted IPv4 address standing for two groups. "" has no groups.
std::optional<Groups> parse_groups(std::string_view text, bool may_end_in_ipv4) {
  Groups groups;
  // Lets either side of "::" be empty, as in "::1" or "1::". An empty part inside a longer text,
  // as in "1:", still fails in parse_hex_group.
  if (text.empty()) return groups;
  while (true) {
    const std::size_t colon = text.find(':');
    const bool is_last = colon == std::string_view::npos;
    const std::string_view part = text.substr(0, colon);
    // A dotted part anywhere but at the end falls through to parse_hex_group, which refuses the
    // dot.
    if (is_last && may_end_in_ipv4 && part.find('.') != std::string_view::npos) {
      const auto ipv4 = parse_ipv4_literal(part);
      // The tail needs two free places: after six groups it fits, after seven it does not.
      if (!ipv4 || groups.count + 2 > max_ipv6_groups) return std::nullopt;
      const auto& o = ipv4->octets;
      // Two octets make one group, high byte first: 127 and 0 give 0x7F00.
      groups.values[groups.count++] = static_cast<std::uint16_t>(o[0] << 8 | o[1]);
      groups.values[groups.count++] = static_cast<std::uint16_t>(o[2] << 8 | o[3]);
      return groups;
    }
    const auto group = parse_hex_group(part);
    // The count is checked before the write, so a ninth group is refused instead of landing past
    // the array.
    if (!group || groups.count == max_ipv6_groups) return std::nullopt;
    groups.values[groups.count++] = *group;
    if (is_last) return groups;
    text.remove_prefix(colon + 1);
  }
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so a long run of digits cannot overflow `value`; "00053" still
    // reads as 53.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

void append_hex_group(std::string& out, std::uint16_t group) {
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const int digit = (group >> shift) & 0xF;
    // Leading zeros are skipped, but the last digit is written even when zero: 0x0050 gives "50"
    // and 0 gives "0".
    if (digit != 0 || started || shift == 0) {
      out += kLowerHexDigits[static_cast<std::size_t>(digit)];
      started = true;
    }
  }
}

// An empty range writes nothing, which format_ipv6_groups relies on when "::" stands at the start
// or end.
void append_groups(std::string& out, const std::uint16_t* begin, const std::uint16_t* end) {
  for (const std::uint16_t* group = begin; group != end; ++group) {
    if (group != begin) out += ':';
    append_hex_group(out, *group);
  }
}

std::string format_ipv4(const Ipv4& address) {
  std::string out;
  for (const std::uint8_t octet : address.octets) {
    if (!out.empty()) out += '.';
    out += std::to_string(octet);
  }
  return out;
}

}  // namespace

std::optional<Ipv4> parse_ipv4_literal(std::string_view text) {
  Ipv4 address;
  for (std::size_t index = 0; index < address.octets.size(); ++index) {
    const std::size_t dot = text.find('.');
    const bool is_last = index + 1 == address.octets.size();
    // A dot must follow each part except the fourth. "1.2.3" fails at the third part for want of a
    // dot, "1.2.3.4.5" at the fourth for having one.
    if (is_last != (dot == std::string_view::npos)) return std::nullopt;
    const auto octet = parse_octet(text.substr(0, dot));
    if (!octet) return std::nullopt;
    address.octets[index] = *octet;
    if (!is_last) text.remove_prefix(dot + 1);
  }
  return address;
}

std::optional<Ipv6> parse_ipv6_literal(std::string_view text) {
  Ipv6 address;
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    const auto groups = parse_groups(text, true);
    if (!groups || groups->count != max_ipv6_groups) return std::nullopt;
    address.segments = groups->values;
    return address;
  }
  // Searching from gap + 1 rather than gap + 2 also catches ":::", where the second match overlaps
  // the first.
  if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
  const auto head = parse_groups(text.substr(0, gap), false);
  const auto tail = parse_groups(text.substr(gap + 2), true);
  // "::" stands for at least one group of zeros.
  if (!head || !tail || head->count + tail->count >= max_ipv6_groups) return std::nullopt;
  for (std::size_t i = 0; i < head->count; ++i) address.segments[i] = head->values[i];
  // The tail is aligned to the end: in "1::2:3" its two groups go to segments 6 and 7, and the
  // segments between stay zero from initialization.
  for (std::size_t i = 0; i < tail->count; ++i) {
    address.segments[max_ipv6_groups - tail->count + i] = tail->values[i];
  }
  return address;
}

std::optional<IpAddress> parse_ip_literal(std::string_view text) {
  if (const auto ipv4 = parse_ipv4_literal(text)) return IpAddress{*ipv4};
  if (const auto ipv6 = parse_ipv6_literal(text)) return IpAddress{*ipv6};
  return std::nullopt;
}

std::optional<Ipv4> to_ipv4_mapped(const Ipv6& address) {
  const auto& s = address.segments;
  if (s[0] != 0 || s[1] != 0 || s[2] != 0 || s[3] != 0 || s[4] != 0 || s[5] != 0xFFFF) return std::nullopt;
  // Each group splits into its high and low byte: 0x7F00 and 0x0001 give 127.0.0.1.
  return Ipv4{{static_cast<std::uint8_t>(s[6] >> 8), static_cast<std::uint8_t>(s[6] & 0xFF),
               static_cast<std::uint8_t>(s[7] >> 8), static_cast<std::uint8_t>(s[7] & 0xFF)}};
}

std::string format_ipv6_groups(const Ipv6& address) {
  // RFC 5952: the first longest run of two or more zero groups becomes "::".
  const auto& s = address.segments;
  std::size_t best_start = 0, best_length = 0;
  for (std::size_t start = 0; start < s.size();) {
    std::size_t end = start;
    while (end < s.size() && s[end] == 0) ++end;
    // The strict comparison keeps the earlier of two equal runs: 1:0:0:2:0:0:3:4 becomes
    // "1::2:0:0:3:4".
    if (end - start > best_length) best_start = start, best_length = end - start;
    // Jumping to the end of a run measures it once; a non-zero group moves the scan by one,
    // without which it would never finish.
    start = end == start ? start + 1 : end;
  }
  std::string out;
  // A lone zero group is written as "0". When all eight are zero, both appends below get empty
  // ranges and the result is "::".
  if (best_length < 2) {
    append_groups(out, s.data(), s.data() + s.size());
    return out;
  }
  append_groups(out, s.data(), s.data() + best_start);
  out += "::";
  append_groups(out, s.data() + best_start + best_length, s.data() + s.size());
  return out;
}

std::string format_ip(const IpAddress& address) {
  if (const auto* ipv4 = std::get_if<Ipv4>(&address)) return format_ipv4(*ipv4);
  const auto& ipv6 = std::get<Ipv6>(address);
  // Has to come before the general form, which would write the same address as "::ffff:7f00:1".
  if (const auto mapped = to_ipv4_mapped(ipv6)) return "::ffff:" + format_ipv4(*mapped);
  return format_ipv6_groups(ipv6);
}

std::optional<std::pair<IpAddress, std::uint16_t>> parse_socket_address(std::string_view text) {
  std::optional<IpAddress> address;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (const auto ipv6 = parse_ipv6_literal(text.substr(1, close - 1))) address = *ipv6;
    port_text = text.substr(close + 1);
  } else {
    // Unbracketed IPv6 is refused too: its first colon leaves a piece that is not a dotted
    // address.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (const auto ipv4 = parse_ipv4_literal(text.substr(0, colon))) address = *ipv4;
    port_text = text.substr(colon);
  }
  // Both branches leave the colon in `port_text`, so this one test rejects "[::1]" and "[::1]53"
  // alike.
  if (!address || !port_text.starts_with(':')) return std::nullopt;
  const auto port = parse_port(port_text.substr(1));
  if (!port) return std::nullopt;
  return std::pair{*address, *port};
}

bool is_loopback(const IpAddress& address) {
  if (const auto* ipv4 = std::get_if<Ipv4>(&address)) return ipv4->octets[0] == 127;
  return std::get<Ipv6>(address) == Ipv6{{0, 0, 0, 0, 0, 0, 0, 1}};
}

bool is_unspecified(const IpAddress& address) {
  if (const auto* ipv4 = std::get_if<Ipv4>(&address)) return *ipv4 == Ipv4{};
  return std::get<Ipv6>(address) == Ipv6{};
}

}  // namespace vpn_core
