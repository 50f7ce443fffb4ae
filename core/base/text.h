#pragma once
// Text helpers shared by every parser of outside input: UTF-8 validity and repair, Unicode white space, ASCII case.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vpn_core {

bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed sequence with U+FFFD, one per maximal invalid subpart (the usual "lossy" rule).
std::string to_valid_utf8(std::string_view bytes);

// True for the characters of the Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// "0" to "9".
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// "0" to "9", "a" to "z" and "A" to "Z".
constexpr bool is_ascii_alphanumeric(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Removes Unicode white space at both ends. The input must be valid UTF-8 at its ends to be trimmed there.
std::string_view trim_whitespace_at_ends(std::string_view text);
inline std::string_view trim_whitespace(std::string_view text) {
  // Most texts begin and end with a printable ASCII character: nothing to trim, nothing to decode.
  const auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
  if (text.empty() || (printable(text.front()) && printable(text.back()))) return text;
  return trim_whitespace_at_ends(text);
}

// The words of text between runs of Unicode white space (ill-formed bytes count as word characters).
std::vector<std::string_view> split_whitespace(std::string_view text);
// True when the text holds a Unicode white-space character; stops at the first.
bool contains_whitespace(std::string_view text);

// Calls `visit` with each line of the text (split at "\n") trimmed of white space, skipping lines left empty.
template <typename Visit>
void for_each_trimmed_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = trim_whitespace(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (!line.empty()) visit(line);
  }
}

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace vpn_core
