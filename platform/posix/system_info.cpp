#include "platform/system_info.h"

#include <unistd.h>

namespace platform {

bool is_elevated() { return geteuid() == 0; }

std::expected<std::filesystem::path, std::error_code> executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error);
  return path;
}

// There is no Windows version to report on posix systems.
std::optional<std::string> windows_ver_output() { return std::nullopt; }

}  // namespace platform
