#include "core/base/uuid.h"

#include <cstddef>
#include <span>

#include "core/base/hex.h"
#include "platform/random.h"

namespace vpn_core {
namespace {

// Reads exactly 32 hexadecimal digits, with hyphens at the four standard places when `hyphenated`.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_digit_value(text[i]);
    if (value < 0 || digit >= 32) return std::nullopt;
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] | (digit % 2 ? value : value << 4));
    ++digit;
  }
  if (digit != 32) return std::nullopt;
  return Uuid(bytes);
}

}  // namespace

Uuid Uuid::random_v4() {
  // A subscription gives thousands of fresh ids at once; the pool keeps that from costing a system call each.
  std::array<std::uint8_t, 16> bytes{};
  platform::fill_random_pooled(std::as_writable_bytes(std::span(bytes)));
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() == 45 && text.substr(0, 9) == "urn:uuid:") text.remove_prefix(9);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() == 36) return parse_digits(text, true);
  if (text.size() == 32) return parse_digits(text, false);
  return std::nullopt;
}

std::string Uuid::to_string() const {
  const std::array<char, 36> chars = text();
  return std::string(chars.data(), chars.size());
}

std::array<char, 36> Uuid::text() const {
  std::array<char, 36> out{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
    out[at++] = kLowerHexDigits[bytes_[i] >> 4];
    out[at++] = kLowerHexDigits[bytes_[i] & 0x0F];
  }
  return out;
}

}  // namespace vpn_core
