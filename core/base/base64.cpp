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

bool is_ascii_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// Copies the text without white space; absent when a non-ASCII character other than white space appears, since no
// alphabet could accept it anyway.
std::optional<std::string> without_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (!is_ascii_space(byte)) out.push_back(static_cast<char>(byte));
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

bool needs_cleaning(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || is_ascii_space(byte)) return true;
  }
  return false;
}

// Decodes `digits` (no padding) in one alphabet; absent on a foreign character, an impossible length or non-zero
// leftover bits in the last character.
std::optional<std::string> decode_digits(std::string_view digits, const DecodeTable& table) {
  if (digits.size() % 4 == 1) return std::nullopt;
  std::string out(digits.size() / 4 * 3 + (digits.size() % 4 == 0 ? 0 : digits.size() % 4 - 1), '\0');
  const auto value_at = [&](std::size_t i) { return table[static_cast<unsigned char>(digits[i])]; };
  std::size_t in = 0;
  std::size_t at = 0;
  for (; in + 4 <= digits.size(); in += 4) {
    const int a = value_at(in), b = value_at(in + 1), c = value_at(in + 2), d = value_at(in + 3);
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto group = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
    out[at++] = static_cast<char>(group >> 16);
    out[at++] = static_cast<char>((group >> 8) & 0xFF);
    out[at++] = static_cast<char>(group & 0xFF);
  }
  const std::size_t rest = digits.size() - in;
  if (rest > 0) {
    const int a = value_at(in), b = value_at(in + 1), c = rest == 3 ? value_at(in + 2) : 0;
    if ((a | b | c) < 0) return std::nullopt;
    const auto group = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6));
    // The bits below the last whole byte must be zero.
    if ((rest == 2 && (group & 0xFFFF) != 0) || (rest == 3 && (group & 0xFF) != 0)) return std::nullopt;
    out[at++] = static_cast<char>(group >> 16);
    if (rest == 3) out[at++] = static_cast<char>((group >> 8) & 0xFF);
  }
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
  std::optional<std::string> cleaned;
  if (needs_cleaning(text)) {
    cleaned = without_whitespace(text);
    if (!cleaned) return std::nullopt;
    text = *cleaned;
  }
  if (text.empty()) return std::nullopt;
  for (const DecodeTable* table : {&kStandardTable, &kUrlSafeTable}) {
    if (auto decoded = decode_padded(text, *table)) return decoded;
    if (auto decoded = decode_digits(text, *table)) return decoded;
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
