#pragma once
// UTF-8 text, as the rest of the program holds it, to and from the UTF-16 of the wide Windows calls.

#include <string>
#include <string_view>

namespace platform {

std::wstring to_wide(std::string_view text);
std::string from_wide(std::wstring_view text);

}  // namespace platform
