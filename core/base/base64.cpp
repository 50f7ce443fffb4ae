#include "core/base/base64.h"

#include <array>
#include <cstdint>

#include "core/base/text.h"

namespace vpn_core {
namespace {

constexpr std::string_view kStandardDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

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
      code_point =
          static_cast<char32_t>(((byte & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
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

// Both alphabets in one table: a digit's value in the low six bits, kStandardOnly for "+" and "/", kUrlSafeOnly
// for "-" and "_"; anything else has both marks.
constexpr std::uint8_t kStandardOnly = 0x40;
constexpr std::uint8_t kUrlSafeOnly = 0x80;
constexpr std::uint8_t kNotADigit = 0xFF;
constexpr std::array<std::uint8_t, 256> make_combined_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotADigit;
  for (std::size_t i = 0; i < 62; ++i)
    table[static_cast<unsigned char>(kStandardDigits[i])] = static_cast<std::uint8_t>(i);
  table['+'] = 62 | kStandardOnly;
  table['/'] = 63 | kStandardOnly;
  table['-'] = 62 | kUrlSafeOnly;
  table['_'] = 63 | kUrlSafeOnly;
  return table;
}
constexpr std::array<std::uint8_t, 256> kCombined = make_combined_table();

// The combined table once for each place in a group of four digits: the value shifted into place, the marks in the
// top byte, so that one group is four loads and three ORs.
using PlacedTable = std::array<std::uint32_t, 256>;
constexpr PlacedTable make_placed_table(unsigned place) {
  PlacedTable table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    const std::uint32_t entry = kCombined[c];
    table[c] = ((entry & 0xC0u) << 24) | ((entry & 0x3Fu) << (18 - 6 * place));
  }
  return table;
}
constexpr std::array<PlacedTable, 4> kPlaced = {make_placed_table(0), make_placed_table(1), make_placed_table(2),
                                                make_placed_table(3)};
constexpr std::uint32_t kMarkBits = std::uint32_t{kStandardOnly | kUrlSafeOnly} << 24;

// One pass over a text without white space. Equivalent to trying the four forms in turn: they differ only in the
// digits for 62 and 63 and in the padding, and all that accept a text give the same bytes.
std::optional<std::string> decode_compact(std::string_view text) {
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  if (padding > 0 && (padding > 2 || text.size() % 4 != 0)) return std::nullopt;
  if (digits.size() % 4 == 1) return std::nullopt;

  std::string out(digits.size() / 4 * 3 + (digits.size() % 4 == 0 ? 0 : digits.size() % 4 - 1), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(digits.data());
  auto* write = reinterpret_cast<unsigned char*>(out.data());
  const std::size_t whole = digits.size() / 4 * 4;
  std::uint32_t marks = 0;
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint32_t group =
        kPlaced[0][in[i]] | kPlaced[1][in[i + 1]] | kPlaced[2][in[i + 2]] | kPlaced[3][in[i + 3]];
    marks |= group;
    write[0] = static_cast<unsigned char>(group >> 16);
    write[1] = static_cast<unsigned char>(group >> 8);
    write[2] = static_cast<unsigned char>(group);
    write += 3;
  }
  const std::size_t rest = digits.size() - whole;
  if (rest > 0) {
    const std::uint32_t group =
        kPlaced[0][in[whole]] | kPlaced[1][in[whole + 1]] | (rest == 3 ? kPlaced[2][in[whole + 2]] : 0);
    marks |= group;
    // The bits below the last whole byte must be zero.
    if ((rest == 2 && (group & 0xFFFF) != 0) || (rest == 3 && (group & 0xFF) != 0)) return std::nullopt;
    write[0] = static_cast<unsigned char>(group >> 16);
    if (rest == 3) write[1] = static_cast<unsigned char>(group >> 8);
  }
  // Both marks: a character outside both alphabets, or the two alphabets mixed.
  if ((marks & kMarkBits) == kMarkBits) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> decode_base64_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (auto decoded = decode_compact(text)) return decoded;
  // Refused as it stands: white space (or a character no alphabet has) somewhere. Try again without white space.
  if (!needs_cleaning(text)) return std::nullopt;
  const auto cleaned = without_whitespace(text);
  if (!cleaned || cleaned->empty()) return std::nullopt;
  return decode_compact(*cleaned);
}

std::string encode_base64(std::string_view bytes, Base64Alphabet alphabet, bool padded) {
  const std::string_view digits = alphabet == Base64Alphabet::Standard ? kStandardDigits : kUrlSafeDigits;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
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
