#pragma once
// Where this user's application data lives and where the running program is.

#include <filesystem>
#include <optional>

namespace platform {

// The per-user application-data folder: Windows %APPDATA% (the roaming folder); elsewhere $XDG_DATA_HOME when it
// is an absolute path, else ~/.local/share. Absent when the environment names none.
std::optional<std::filesystem::path> user_app_data_dir();

// The full path of the running executable, absent when the system cannot tell.
std::optional<std::filesystem::path> current_executable();

// The process's working directory, absent when it cannot be read (for example, removed).
std::optional<std::filesystem::path> current_directory();

}  // namespace platform
