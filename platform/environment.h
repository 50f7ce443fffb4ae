#pragma once
// The program's environment variables as text.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The variable's value in UTF-8, or nothing when it is not set. Posix hands out the bytes as they are, which may
// be ill-formed; Windows reads the wide value and gives nothing when it is not valid UTF-16.
std::optional<std::string> environment_text(std::string_view name);

}  // namespace platform
