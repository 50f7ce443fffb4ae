#include "core/base/url_host.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/base/hex.h"
#include "core/base/idna.h"
#include "core/base/ip_address.h"
#include "core/base/percent_encoding.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

constexpr std::string_view forbidden_host_code_points{"\0\t\n\r #/:<>?@[\\]^|", 17};

bool is_forbidden_host_code_point(char c) { return forbidden_host_code_points.find(c) != std::string_view::npos; }

bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

// Values of 2^32 and above are all out of range wherever they appear, so longer numbers stop growing there.
constexpr std::uint64_t ipv4_number_limit = std::uint64_t{1} << 32;

// "0x"-prefixed hexadecimal, "0"-prefixed octal or decimal; a bare prefix ("0x") is zero.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = std::min(value * radix + static_cast<unsigned>(digit), ipv4_number_limit);
  }
  return value;
}

// The last label, ignoring one trailing ".", is all digits or reads as an IPv4 number.
bool ends_in_a_number(std::string_view domain) {
  if (domain.ends_with('.')) domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

// One to four numbers joined by "."; all but the last fill one byte each, the last fills the remaining bytes.
std::optional<Ipv4> parse_url_ipv4(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    if (count == numbers.size()) return std::nullopt;
    const std::size_t dot = text.find('.', start);
    const auto number = parse_ipv4_number(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::uint64_t address = numbers[count - 1];
  if (address >= std::uint64_t{1} << (8 * (5 - count))) return std::nullopt;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
    address += numbers[i] << (8 * (3 - i));
  }
  return Ipv4{{static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
               static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)}};
}

std::optional<UrlHost> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  return UrlHost{input.empty() ? HostKind::Empty : HostKind::Opaque,
                 percent_encode(input, PercentEncodeSet::C0Control)};
}

std::optional<UrlHost> parse_special_host(std::string_view input) {
  const auto domain = domain_to_ascii(to_valid_utf8(percent_decode(input)));
  if (!domain) return std::nullopt;
  for (const char c : *domain) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  if (!ends_in_a_number(*domain)) return UrlHost{HostKind::Domain, *domain};
  const auto ipv4 = parse_url_ipv4(*domain);
  if (!ipv4) return std::nullopt;
  return UrlHost{HostKind::Ipv4, format_ip(*ipv4)};
}

}  // namespace

std::optional<UrlHost> parse_url_host(std::string_view input, bool is_special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    // The URL Standard's IPv6 grammar is the strict literal grammar of ip_address.h.
    const auto ipv6 = parse_ipv6_literal(input.substr(1, input.size() - 2));
    if (!ipv6) return std::nullopt;
    return UrlHost{HostKind::Ipv6, '[' + format_ipv6_groups(*ipv6) + ']'};
  }
  if (!is_special) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  return parse_special_host(input);
}

}  // namespace vpn_core
