#pragma once
// Facts about the running system that the core asks for.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// True when the process runs with administrator rights (Windows: an elevated token; posix: effective root).
bool is_elevated();

// The full path of the running program's executable file.
std::expected<std::filesystem::path, std::error_code> executable_path();

// What "cmd /d /c ver" prints, run hidden and waited for; absent where there is no such command or it failed.
std::optional<std::string> windows_ver_output();

}  // namespace platform
