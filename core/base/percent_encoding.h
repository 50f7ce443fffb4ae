#pragma once
// Percent-encoding with the sets of the URL Standard, and percent-decoding.

#include <string>
#include <string_view>

namespace vpn_core {

// Each set holds the C0 controls, every byte above 0x7E (so the bytes of any non-ASCII character), and:
enum class PercentEncodeSet {
  C0Control,     // nothing more
  Fragment,      // space " < > `
  Query,         // space " # < >
  SpecialQuery,  // the query set and '
  Path,          // the query set and ? ` { }
  Userinfo,      // the path set and / : ; = @ [ \ ] ^ |
};

bool is_in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends the byte itself, or "%XX" (upper-case hexadecimal) when it is in the set.
void append_percent_encoded(std::string& out, char byte, PercentEncodeSet set);
std::string percent_encode(std::string_view bytes, PercentEncodeSet set);

// Turns every "%XX" with two hexadecimal digits into its byte and leaves any other "%" as it is. The result is bytes,
// not necessarily UTF-8.
std::string percent_decode(std::string_view text);
// The same, appended to `out`; with `plus_as_space` (the form encoding) a "+" of the text reads as a space, while
// "%2B" stays "+".
void append_percent_decoded(std::string& out, std::string_view text, bool plus_as_space = false);

}  // namespace vpn_core
