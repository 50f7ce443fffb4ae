#pragma once
// What the shell starts outside itself: this program again with administrator rights, and the file manager on a
// folder. Neither waits for what it started.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

std::uint32_t current_process_id();

struct ElevatedLaunchFailure {
  enum class Kind {
    Refused,      // the user declined the elevation prompt (Windows: ERROR_CANCELLED)
    Unsupported,  // this platform cannot start a program elevated from here
    Failed,       // any other failure; `code` is the system's error code
  };
  Kind kind = Kind::Failed;
  std::uint32_t code = 0;
};

// Starts the executable with the parameters through the elevation prompt (Windows: ShellExecuteExW with the verb
// "runas", shown normally, no working directory). Posix has no such prompt and answers Unsupported.
std::expected<void, ElevatedLaunchFailure> launch_elevated(const std::filesystem::path& executable,
                                                           const std::string& parameters);

// Shows the folder in the file manager (Windows: "explorer.exe" with the path as its only argument; posix:
// "xdg-open"). Fails only when the program cannot be started; handles to it are closed at once.
std::expected<void, std::error_code> open_folder(const std::filesystem::path& folder);

}  // namespace platform
