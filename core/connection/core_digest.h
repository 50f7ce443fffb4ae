#pragma once
// SHA-256 digests of core archives: computing them and reading the forms in which releases publish them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vpn_core {

// 64 lower-case hexadecimal digits, most significant nibble first.
std::string sha256_hex(std::span<const std::byte> bytes);
std::string sha256_hex(std::string_view bytes);

// "sha256:" (lower case) and exactly 64 hexadecimal digits of either case, white space around allowed; the digits
// in lower case.
std::optional<std::string> parse_sha256_digest(std::string_view text);

// The first "SHA256 = <64 hex>" or "SHA2-256 = <64 hex>" line of a checksum file (key in any letter case, spaces
// around "=" allowed); the digits in lower case.
std::optional<std::string> digest_from_checksum_file(std::string_view text);

}  // namespace vpn_core
