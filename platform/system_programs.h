#pragma once
// Where the system's own programs ("reg", "schtasks", "sh") are.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The system's program of that name, looked up only in the system's own folders (Windows: the system folder,
// with ".exe"; posix: /usr/sbin, /usr/bin, /sbin, /bin), never in the current or the program's folder or PATH,
// so that nobody can put a program of the same name in its way. Nothing when there is none.
std::optional<std::filesystem::path> system_program(std::string_view name);

}  // namespace platform
