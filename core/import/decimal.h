#pragma once
// Numbers written as text by providers (ports in JSON strings, quota and interval headers).

#include <cstdint>
#include <optional>
#include <string_view>

namespace vpn_core {

// Decimal digits with an optional leading "+", nothing else; absent when empty or beyond 64 bits.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// A decimal floating-point number with an optional sign and exponent ("1.9e3", "+2", ".5"); "inf" and "nan"
// parse too, so callers check finiteness. Absent for anything else.
std::optional<double> parse_decimal_f64(std::string_view text);

}  // namespace vpn_core
