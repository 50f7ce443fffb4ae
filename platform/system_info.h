#pragma once
// Facts about the running system that the core asks for.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// The system's name as Go's runtime.GOOS gives it, which the cores compare their localOS rule condition with.
#if defined(_WIN32)
inline constexpr std::string_view kGoOperatingSystem = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kGoOperatingSystem = "darwin";
#else
inline constexpr std::string_view kGoOperatingSystem = "linux";
#endif

// True when the process runs with administrator rights (Windows: an elevated token; posix: effective root).
bool is_elevated();

// The full path of the running program's executable file.
std::expected<std::filesystem::path, std::error_code> executable_path();

// What "cmd /d /c ver" prints, run hidden and waited for; absent where there is no such command or it failed.
std::optional<std::string> windows_ver_output();

}  // namespace platform
