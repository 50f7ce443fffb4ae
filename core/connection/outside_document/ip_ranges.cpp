#include "core/connection/outside_document/ip_ranges.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>
#include <variant>

namespace vpn_core {
namespace {

// An address as one number of 128 bits, its high half first; an IPv4 address fills the low 32 bits.
using Wide = std::pair<std::uint64_t, std::uint64_t>;

constexpr unsigned bit_width_of(const IpAddress& address) { return std::holds_alternative<Ipv4>(address) ? 32 : 128; }

Wide wide_value(const IpAddress& address) {
  if (const auto* v4 = std::get_if<Ipv4>(&address)) {
    std::uint64_t value = 0;
    for (const std::uint8_t octet : v4->octets) value = (value << 8) | octet;
    return {0, value};
  }
  const auto& segments = std::get<Ipv6>(address).segments;
  Wide value{0, 0};
  for (std::size_t i = 0; i < 4; ++i) value.first = (value.first << 16) | segments[i];
  for (std::size_t i = 4; i < 8; ++i) value.second = (value.second << 16) | segments[i];
  return value;
}

// The number whose low `bits` bits are set.
Wide low_ones(unsigned bits) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  if (bits == 0) return {0, 0};
  if (bits >= 128) return {kAll, kAll};
  if (bits >= 64) return {bits == 64 ? 0 : kAll >> (128 - bits), kAll};
  return {0, kAll >> (64 - bits)};
}

Wide next(Wide value) {
  return value.second == ~std::uint64_t{0} ? Wide{value.first + 1, 0} : Wide{value.first, value.second + 1};
}

// Whether the ranges, as first and last numbers, leave no number of the family's width out.
bool cover_whole_family(std::vector<std::pair<Wide, Wide>> spans, unsigned width) {
  std::sort(spans.begin(), spans.end());
  const Wide last = low_ones(width);
  Wide needed{0, 0};
  for (const auto& [first, end] : spans) {
    if (first > needed) return false;
    if (end < needed) continue;
    if (end == last) return true;
    needed = next(end);
  }
  return false;
}

}  // namespace

std::optional<Cidr> parse_cidr(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto address = parse_ip_literal(text.substr(0, slash));
  if (!address) return std::nullopt;
  unsigned prefix = 0;
  const std::string_view digits = text.substr(slash + 1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return Cidr{*address, prefix};
}

bool in_range(const IpAddress& address, const Cidr& range) {
  if (address.index() != range.network.index()) return false;
  const unsigned width = bit_width_of(address);
  const Wide host_bits = low_ones(width - std::min(range.prefix, width));
  const Wide a = wide_value(address);
  const Wide n = wide_value(range.network);
  return (a.first & ~host_bits.first) == (n.first & ~host_bits.first) &&
         (a.second & ~host_bits.second) == (n.second & ~host_bits.second);
}

std::optional<Cidr> parse_range_entry(std::string_view text) {
  if (auto range = parse_cidr(text)) return range;
  if (auto address = parse_ip_literal(text)) return Cidr{*address, bit_width_of(*address)};
  return std::nullopt;
}

bool ranges_cover_every_address(const std::vector<std::string_view>& entries) {
  std::vector<std::pair<Wide, Wide>> v4;
  std::vector<std::pair<Wide, Wide>> v6;
  for (const std::string_view entry : entries) {
    const auto range = parse_range_entry(entry);
    if (!range) continue;
    const unsigned width = bit_width_of(range->network);
    if (range->prefix > width) continue;
    const Wide host_bits = low_ones(width - range->prefix);
    const Wide value = wide_value(range->network);
    const Wide first{value.first & ~host_bits.first, value.second & ~host_bits.second};
    const Wide last{value.first | host_bits.first, value.second | host_bits.second};
    (width == 32 ? v4 : v6).emplace_back(first, last);
  }
  return cover_whole_family(std::move(v4), 32) && cover_whole_family(std::move(v6), 128);
}

}  // namespace vpn_core
