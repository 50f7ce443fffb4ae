#pragma once
// Lower-casing beyond ASCII, for matching messages whose words may be capitalised in any script the cores and
// Windows write: Latin (with Latin-1 and Extended-A), Greek and Cyrillic. Other characters stay as they are.

#include <string>
#include <string_view>

namespace vpn_core {

char32_t unicode_lower(char32_t code_point);

// Lower-cases valid UTF-8 text character by character; ill-formed bytes are copied unchanged.
std::string unicode_lower(std::string_view text);

}  // namespace vpn_core
