#include "core/base/base64.h"

#include <array>
#include <cstdint>

#include "core/base/text.h"

namespace vpn_core {
namespace {

constexpr std::string_view kStandardDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Value of each byte in one alphabet, or -1.
using DecodeTable = std::array<std::int8_t, 256>;

constexpr DecodeTable make_table(std::string_view digits) {
  DecodeTable table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < digits.size(); ++i) table[static_cast<unsigned char>(digits[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr DecodeTable kStandardTable = make_table(kStandardDigits);
constexpr DecodeTable kUrlSafeTable = make_table(kUrlSafeDigits);

// Copies the text without white space; absent when a non-ASCII character other than white space appears, since no
// alphabet could accept it anyway.
std::optional<std::string> without_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (!(byte == ' ' || (byte >= 0x09 && byte <= 0x0D))) out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    // The non-ASCII members of White_Space are two- and three-byte sequences (U+0085 ... U+3000).
    char32_t code_point = 0;
    std::size_t length = 0;
    if ((byte & 0xE0) == 0xC0 && i + 1 < text.size()) {
      code_point = static_cast<char32_t>(((byte & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      length = 2;
    } else if ((byte & 0xF0) == 0xE0 && i + 2 < text.size()) {
      code_point = static_cast<char32_t>(((byte & 0x0F) << 12) |
                                         ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                                         (static_cast<unsigned char>(text[i + 2]) & 0x3F));
      length = 3;
    }
    if (length == 0 || !is_valid_utf8(text.substr(i, length)) || !is_unicode_whitespace(code_point)) {
      return std::nullopt;
    }
    i += length;
  }
  return out;
}

// Decodes `digits` (no padding) in one alphabet; absent on a foreign character, an impossible length or non-zero
// leftover bits in the last character.
std::optional<std::string> decode_digits(std::string_view digits, const DecodeTable& table) {
  if (digits.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : digits) {
    const int value = table[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  if ((buffer & ((1U << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> decode_padded(std::string_view text, const DecodeTable& table) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return decode_digits(text.substr(0, text.size() - padding), table);
}

}  // namespace

std::optional<std::string> decode_base64_text(std::string_view text) {
  const auto compact = without_whitespace(text);
  if (!compact || compact->empty()) return std::nullopt;
  for (const DecodeTable* table : {&kStandardTable, &kUrlSafeTable}) {
    if (auto decoded = decode_padded(*compact, *table)) return decoded;
    if (auto decoded = decode_digits(*compact, *table)) return decoded;
  }
  return std::nullopt;
}

std::string encode_base64(std::string_view bytes, Base64Alphabet alphabet, bool padded) {
  const std::string_view digits = alphabet == Base64Alphabet::Standard ? kStandardDigits : kUrlSafeDigits;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(digits[(group >> shift) & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(digits[(group >> 18) & 0x3F]);
    out.push_back(digits[(group >> 12) & 0x3F]);
    if (rest == 2) out.push_back(digits[(group >> 6) & 0x3F]);
    if (padded) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

}  // namespace vpn_core
