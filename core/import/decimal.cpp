#include "core/import/decimal.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace vpn_core {
namespace {

// A well-formed number that from_chars found out of range: overflow reads as infinite, underflow as zero,
// decided by the decimal exponent of its first significant digit.
double beyond_double_range(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const auto e = text.find_first_of("eE");
  const std::string_view digits = text.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view written = text.substr(e + 1);
    const bool negative_exponent = written.starts_with('-');
    if (written.starts_with('-') || written.starts_with('+')) written.remove_prefix(1);
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), magnitude);
    if (error != std::errc{}) magnitude = std::numeric_limits<std::uint32_t>::max();
    const auto bounded = static_cast<std::int64_t>(std::min<std::uint64_t>(magnitude, 1u << 30));
    exponent = negative_exponent ? -bounded : bounded;
  }
  const auto point = std::min(digits.find('.'), digits.size());
  const auto first = digits.find_first_of("123456789");
  std::int64_t position = 0;
  if (first != std::string_view::npos) {
    position = first < point ? static_cast<std::int64_t>(point - first) - 1 : -static_cast<std::int64_t>(first - point);
  }
  const double magnitude = position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<double> parse_decimal_f64(std::string_view text) {
  // from_chars takes a leading "-" but not a "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) return beyond_double_range(text);
  if (error != std::errc{}) return std::nullopt;
  return number;
}

}  // namespace vpn_core
