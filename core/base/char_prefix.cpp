/*
 * Cuts UTF-8 text on character boundaries by counting lead bytes; the two functions built on the
 * cut detect it by comparing the prefix's size with the text's.
 */
#include "core/base/char_prefix.h"

#include "core/base/text.h"

namespace vpn_core {

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // Cutting where character count + 1 starts keeps continuation bytes with their character: "aя"
    // with count 1 ends at index 1.
    if (starts_char && seen++ == count) return text.substr(0, i);
  }
  return text;
}

std::string truncate_chars(std::string_view text, std::size_t count) {
  const std::string_view prefix = first_chars(text, count);
  if (prefix.size() == text.size()) return std::string(text);
  return std::string(prefix) + "\u2026";
}

std::string quoted_input(std::string_view text) {
  const std::string_view prefix = first_chars(text, kQuotedChars);
  std::string quoted = is_valid_utf8(prefix) ? std::string(prefix) : to_valid_utf8(prefix);
  if (prefix.size() < text.size()) quoted += "\u2026";
  return quoted;
}

}  // namespace vpn_core
