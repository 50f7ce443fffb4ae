#pragma once
// Cutting texts by characters (Unicode scalar values) rather than bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace vpn_core {

// The longest prefix of valid UTF-8 text that holds at most count characters.
std::string_view first_chars(std::string_view text, std::size_t count);

// The text itself when it has at most count characters; otherwise its first count characters and "…".
std::string truncate_chars(std::string_view text, std::size_t count);

// The most of a caller's text that an error message quotes.
inline constexpr std::size_t kQuotedChars = 200;

// Text from outside (a command name, a pasted link, a settings value) as an error message quotes it: whole up to
// kQuotedChars characters, else its first kQuotedChars and "…", ill-formed UTF-8 replaced. However large the input,
// the message stays small.
std::string quoted_input(std::string_view text);

}  // namespace vpn_core
