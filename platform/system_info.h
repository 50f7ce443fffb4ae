#pragma once
// Facts about the running system that the core asks for.

#include <optional>
#include <string>

namespace platform {

// True when the process runs with administrator rights (Windows: an elevated token; posix: effective root).
bool is_elevated();

// What "cmd /d /c ver" prints, run hidden and waited for; absent where there is no such command or it failed.
std::optional<std::string> windows_ver_output();

}  // namespace platform
