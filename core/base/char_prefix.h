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

}  // namespace vpn_core
