#pragma once
// Base64 as share links, subscription bodies and panel headers carry it: either alphabet, padded or not, often
// broken into lines.

#include <optional>
#include <string>
#include <string_view>

namespace vpn_core {

enum class Base64Alphabet { Standard, UrlSafe };  // "+/" or "-_" for the values 62 and 63

// Removes every Unicode white-space character, then accepts the first of these forms that fits the whole text:
// standard alphabet with canonical "=" padding, standard without padding, URL-safe padded, URL-safe unpadded.
// A character outside the alphabet, padding where none belongs, or a last character whose unused low bits are not
// zero refuses the text. Absent when nothing is left after removing white space or no form fits. The result is
// raw bytes (not necessarily UTF-8).
std::optional<std::string> decode_base64_text(std::string_view text);

std::string encode_base64(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          bool padded = true);

}  // namespace vpn_core
