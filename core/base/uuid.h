#pragma once
// UUIDs: read in any standard text form, written hyphenated in lower case.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vpn_core {

class Uuid {
 public:
  Uuid() = default;
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  // A fresh random UUID of version 4.
  static Uuid random_v4();

  // Accepts the hyphenated form, the 32 plain hexadecimal digits, the braced form "{...}" and the URN form
  // "urn:uuid:..."; hexadecimal digits in either letter case.
  static std::optional<Uuid> parse(std::string_view text);

  std::string to_string() const;
  // The same 36 characters without a string of their own, for writers of large documents.
  std::array<char, 36> text() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  int version() const { return bytes_[6] >> 4; }

  auto operator<=>(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace vpn_core
