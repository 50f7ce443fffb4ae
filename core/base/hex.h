#pragma once
// Hexadecimal digits: their values in either letter case, and bytes written as two digits each.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vpn_core {

inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

namespace hex_detail {
inline constexpr std::array<signed char, 256> kValues = [] {
  std::array<signed char, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
  return table;
}();
}  // namespace hex_detail

// The value of a hexadecimal digit, or -1 for any other byte.
constexpr int hex_digit_value(char c) { return hex_detail::kValues[static_cast<unsigned char>(c)]; }

// Appends the byte as two digits taken from `digits` (kLowerHexDigits or kUpperHexDigits).
inline void append_hex_byte(std::string& out, std::uint8_t byte, std::string_view digits = kLowerHexDigits) {
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

}  // namespace vpn_core
