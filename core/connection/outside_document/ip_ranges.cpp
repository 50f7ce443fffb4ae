/*
 * Parses the address entries of routing rules and answers set questions about them. Texts become
 * Cidr values and then AddressListEntry values; for questions about whole families each Cidr
 * becomes a span of 128-bit numbers, kept apart for IPv4 and IPv6. FamilySpans collects raw spans
 * in any order, so they pass through merged before intersection or within sees them, as both walk
 * sorted, disjoint spans once. A question about a single address skips the spans and compares
 * network bits through in_range. The only state kept between calls is the list of private ranges,
 * parsed once.
 */
#include "core/connection/outside_document/ip_ranges.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <system_error>
#include <utility>
#include <variant>

#include "core/base/go_address.h"
#include "core/base/text.h"
#include "core/connection/xray_parts.h"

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
  // Shifting a 64-bit value by 64 is undefined in C++, so exactly 64 bits is a case of its own
  // here, as 0 bits is above. For 65 bits the high half is kAll >> 63, which is 1.
  if (bits >= 64) return {bits == 64 ? 0 : kAll >> (128 - bits), kAll};
  return {0, kAll >> (64 - bits)};
}

// Carries from the low half into the high one. The largest number wraps to zero, which changes
// nothing in merged: there a later span already meets the `<=` test.
Wide next(Wide value) {
  return value.second == ~std::uint64_t{0} ? Wide{value.first + 1, 0} : Wide{value.first, value.second + 1};
}

// Sorted spans of numbers that neither overlap nor touch, of one family.
using Spans = std::vector<std::pair<Wide, Wide>>;

Spans merged(Spans spans) {
  std::sort(spans.begin(), spans.end());
  Spans out;
  for (const auto& span : spans) {
    if (!out.empty() && (span.first <= out.back().second || span.first == next(out.back().second))) {
      out.back().second = std::max(out.back().second, span.second);
    } else {
      out.push_back(span);
    }
  }
  return out;
}

// Both inputs must be merged; the result then is merged too, so it can be intersected again.
Spans intersection(const Spans& a, const Spans& b) {
  Spans out;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const Wide first = std::max(a[i].first, b[j].first);
    const Wide last = std::min(a[i].second, b[j].second);
    if (first <= last) out.emplace_back(first, last);
    // The span that ends first cannot meet anything further in the other list, so it is the one to
    // leave behind.
    if (a[i].second < b[j].second) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

// Whether every number of `inner` lies in `outer` (both merged).
bool within(const Spans& inner, const Spans& outer) {
  // Not reset for each inner span: these come in rising order, so an outer span that ended before
  // one of them ends before the later ones too. An empty `inner` lies in anything.
  std::size_t j = 0;
  for (const auto& [first, last] : inner) {
    while (j < outer.size() && outer[j].second < first) ++j;
    if (j == outer.size() || outer[j].first > first || outer[j].second < last) return false;
  }
  return true;
}

std::pair<Wide, Wide> span_of(const Cidr& range) {
  const unsigned width = bit_width_of(range.network);
  const Wide host_bits = low_ones(width - std::min(range.prefix, width));
  const Wide value = wide_value(range.network);
  return {{value.first & ~host_bits.first, value.second & ~host_bits.second},
          {value.first | host_bits.first, value.second | host_bits.second}};
}

// The spans of each family: IPv4 first.
struct FamilySpans {
  Spans v4;
  Spans v6;
  void add(const Cidr& range) { (bit_width_of(range.network) == 32 ? v4 : v6).push_back(span_of(range)); }
};

// ::ffff:0:0/96, whose addresses the core's matchers read as the IPv4 addresses of their low 32 bits.
constexpr std::uint64_t kMappedFirst = 0xFFFF00000000u;
constexpr std::uint64_t kMappedLast = 0xFFFFFFFFFFFFu;

// The spans with each IPv4 span added to IPv6 as its mapped addresses and each IPv6 span's mapped part to IPv4.
FamilySpans with_mapped_addresses(FamilySpans spans) {
  const Spans v4 = spans.v4;
  for (const auto& [first, last] : v4)
    spans.v6.push_back({{0, kMappedFirst | first.second}, {0, kMappedFirst | last.second}});
  const Spans mapped = intersection(merged(spans.v6), {{{0, kMappedFirst}, {0, kMappedLast}}});
  for (const auto& [first, last] : mapped)
    spans.v4.push_back({{0, first.second & 0xFFFFFFFFu}, {0, last.second & 0xFFFFFFFFu}});
  return spans;
}

const std::vector<Cidr>& private_ranges() {
  static const std::vector<Cidr> ranges = [] {
    std::vector<Cidr> parsed;
    parsed.reserve(std::size(PRIVATE_IP_RANGES));
    // The result is dereferenced unchecked, so each text of PRIVATE_IP_RANGES must have the
    // "address/prefix" form; a bare address would not do.
    for (const std::string_view text : PRIVATE_IP_RANGES) parsed.push_back(*parse_cidr(text));
    return parsed;
  }();
  return ranges;
}

// Takes the leading "!" marks off the caller's own view and returns their number. A text of
// nothing but marks becomes empty.
std::size_t strip_reversals(std::string_view& text) {
  const std::size_t marks = std::min(text.find_first_not_of('!'), text.size());
  text.remove_prefix(marks);
  return marks;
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
  // Families never match each other here, so an IPv4-mapped IPv6 address is not found in an IPv4
  // range; is_local_address unmaps it before asking.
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

std::optional<AddressListEntry> parse_address_list_entry(std::string_view text) {
  AddressListEntry entry;
  std::size_t marks = strip_reversals(text);
  // Lower case serves only to recognise the kind. The file name is cut from the original text and
  // keeps its case, so "EXT:My.dat:RU" is stored as "ext:My.dat:ru".
  const std::string lowered = ascii_lower(text);
  for (const std::string_view kind : {"geoip:", "ext:", "ext-ip:"}) {
    if (!lowered.starts_with(kind)) continue;
    std::string_view rest = text.substr(kind.size());
    std::string_view file;
    if (kind != "geoip:") {
      const auto colon = rest.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      file = rest.substr(0, colon + 1);
      rest.remove_prefix(colon + 1);
    }
    marks += strip_reversals(rest);
    // Marks before the kind and before the code add up, and pairs cancel: "!geoip:!ru" is the
    // plain list "geoip:ru".
    entry.reversed = marks % 2 == 1;
    const std::string code = ascii_lower(rest);
    if (code.empty()) return std::nullopt;
    if (kind == "geoip:" && code == "private") {
      entry.ranges = private_ranges();
    } else {
      entry.list = std::string(kind) + std::string(file) + code;
    }
    return entry;
  }
  entry.reversed = marks % 2 == 1;
  const auto slash = text.find('/');
  // Only the part before the slash is read as the core reads an address; the prefix is put back
  // unchanged.
  std::string address(core_address_text(text.substr(0, slash)));
  if (slash != std::string_view::npos) address += text.substr(slash);
  const auto range = parse_range_entry(address);
  if (!range || range->prefix > bit_width_of(range->network)) return std::nullopt;
  entry.ranges.push_back(*range);
  return entry;
}

bool takes_every_public_address(const std::vector<AddressListEntry>& entries) {
  // The entries take every address but what each reversed one names; so they take every public address when what
  // all the reversed ones name together lies within the plain ones and the private ranges.
  std::set<std::string_view> plain_lists;
  // Collected in a pass of its own, so that a reversed list finds its plain twin wherever it
  // stands. The views point into `entries`.
  for (const AddressListEntry& entry : entries) {
    if (!entry.list.empty() && !entry.reversed) plain_lists.insert(entry.list);
  }
  FamilySpans taken;
  for (const Cidr& range : private_ranges()) taken.add(range);
  std::optional<FamilySpans> left_out;
  for (const AddressListEntry& entry : entries) {
    if (!entry.list.empty()) {
      // A list and its reverse together take every address, whatever the list holds.
      if (entry.reversed && plain_lists.contains(entry.list)) return true;
      continue;
    }
    if (!entry.reversed) {
      for (const Cidr& range : entry.ranges) taken.add(range);
      continue;
    }
    FamilySpans named;
    for (const Cidr& range : entry.ranges) named.add(range);
    named.v4 = merged(std::move(named.v4));
    named.v6 = merged(std::move(named.v6));
    if (!left_out) {
      left_out = std::move(named);
    } else {
      left_out->v4 = intersection(left_out->v4, named.v4);
      left_out->v6 = intersection(left_out->v6, named.v6);
    }
  }
  const Spans all_v4{{Wide{0, 0}, low_ones(32)}};
  const Spans all_v6{{Wide{0, 0}, low_ones(128)}};
  const FamilySpans everything{all_v4, all_v6};
  const FamilySpans& needed = left_out ? *left_out : everything;
  return within(needed.v4, merged(std::move(taken.v4))) && within(needed.v6, merged(std::move(taken.v6)));
}

bool leaves_out_public_addresses_of_each_family(const std::vector<AddressListEntry>& entries) {
  FamilySpans taken;
  // Private ranges count as taken from the start, so what stays uncovered at the end is public.
  for (const Cidr& range : private_ranges()) taken.add(range);
  for (const AddressListEntry& entry : entries) {
    if (entry.reversed) return false;
    for (const Cidr& range : entry.ranges) taken.add(range);
  }
  taken = with_mapped_addresses(std::move(taken));
  const Spans all_v4{{Wide{0, 0}, low_ones(32)}};
  const Spans all_v6{{Wide{0, 0}, low_ones(128)}};
  return !within(all_v4, merged(std::move(taken.v4))) && !within(all_v6, merged(std::move(taken.v6)));
}

std::optional<bool> takes_address(const std::vector<AddressListEntry>& entries, const IpAddress& address) {
  bool unknown = false;
  for (const AddressListEntry& entry : entries) {
    if (!entry.list.empty()) {
      // The search goes on, because a later known entry may still take the address and give a
      // definite answer.
      unknown = true;
      continue;
    }
    const bool inside = std::any_of(entry.ranges.begin(), entry.ranges.end(),
                                    [&](const Cidr& range) { return in_range(address, range); });
    if (inside != entry.reversed) return true;
  }
  if (unknown) return std::nullopt;
  return false;
}

}  // namespace vpn_core
