/*
 * Reads a duration as a run of number and unit pairs, adding each to an unsigned nanosecond total
 * and applying the sign last. The helpers take digits off the front of the shared view, so each
 * step starts where the previous one stopped.
 */
#include "core/base/go_duration.h"

#include <array>
#include <limits>
#include <utility>

#include "core/base/text.h"

namespace vpn_core {
namespace {

// 2^63 is the magnitude of the smallest int64 and one more than the largest, so it stays allowed
// until the sign is applied.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

// Go's leadingInt: the digits at the front, none on overflow.
std::optional<std::uint64_t> leading_int(std::string_view& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
    // Tested before multiplying: from at most 922337203685477580, the next value is at most
    // 9223372036854775809, which fits in 64 unsigned bits.
    if (value > kLimit / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > kLimit) return std::nullopt;
  }
  text.remove_prefix(i);
  return value;
}

// The fraction is digits / scale: ".25" gives 25 and 100.
struct Fraction {
  std::uint64_t digits = 0;
  double scale = 1;
};

// Go's leadingFraction: digits past the precision it keeps are read and dropped.
Fraction leading_fraction(std::string_view& text) {
  Fraction fraction;
  bool overflow = false;
  std::size_t i = 0;
  for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
    // Surplus digits must still be stepped over, or the unit would not be at the front afterwards.
    if (overflow) continue;
    if (fraction.digits > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    const std::uint64_t next = fraction.digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (next > kLimit) {
      overflow = true;
      continue;
    }
    fraction.digits = next;
    fraction.scale *= 10;
  }
  text.remove_prefix(i);
  return fraction;
}

std::optional<std::uint64_t> unit_nanoseconds(std::string_view unit) {
  static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 8> kUnits = {{
      {"ns", 1},
      {"us", 1'000},
      {"\u00b5s", 1'000},
      {"\u03bcs", 1'000},
      {"ms", 1'000'000},
      {"s", 1'000'000'000},
      {"m", 60'000'000'000},
      {"h", 3'600'000'000'000},
  }};
  for (const auto& [name, nanoseconds] : kUnits) {
    if (name == unit) return nanoseconds;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_go_duration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Tested after the sign is removed, so "-0" is accepted too, while a sign alone is left empty
  // and refused.
  if (text == "0") return 0;
  if (text.empty()) return std::nullopt;
  std::uint64_t total = 0;
  while (!text.empty()) {
    if (text.front() != '.' && !is_ascii_digit(text.front())) return std::nullopt;
    // leading_int answers 0 for no digits as well as for "0"; only the change in length tells them
    // apart.
    const std::size_t before = text.size();
    const auto whole = leading_int(text);
    if (!whole) return std::nullopt;
    const bool digits_before = text.size() != before;
    Fraction fraction;
    bool digits_after = false;
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      const std::size_t at = text.size();
      fraction = leading_fraction(text);
      digits_after = text.size() != at;
    }
    // "1.s" and ".5s" pass; ".s" has no digits on either side and fails.
    if (!digits_before && !digits_after) return std::nullopt;
    // The unit runs up to the next digit or dot, so "1h30m" is read as "h", then "m".
    std::size_t unit_end = 0;
    while (unit_end < text.size() && text[unit_end] != '.' && !is_ascii_digit(text[unit_end])) ++unit_end;
    if (unit_end == 0) return std::nullopt;
    const auto unit = unit_nanoseconds(text.substr(0, unit_end));
    text.remove_prefix(unit_end);
    if (!unit) return std::nullopt;
    // Dividing first keeps the product within the limit: at most 2562047 whole hours pass.
    if (*whole > kLimit / *unit) return std::nullopt;
    std::uint64_t value = *whole * *unit;
    if (fraction.digits > 0) {
      // For "1.5h" this adds 5 * (3.6e12 / 10) = 1.8e12 to 3.6e12. The cast drops any part of a
      // nanosecond.
      value += static_cast<std::uint64_t>(static_cast<double>(fraction.digits) *
                                          (static_cast<double>(*unit) / fraction.scale));
      if (value > kLimit) return std::nullopt;
    }
    total += value;
    if (total > kLimit) return std::nullopt;
  }
  // 2^63 has no positive int64 to negate, so the minimum is returned directly.
  if (negative) return total == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(total);
  if (total > kLimit - 1) return std::nullopt;
  return static_cast<std::int64_t>(total);
}

}  // namespace vpn_core
