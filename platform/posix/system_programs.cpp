#include "platform/system_programs.h"

#include <unistd.h>

#include <array>

namespace platform {

std::optional<std::filesystem::path> system_program(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  constexpr std::array<const char*, 4> kFolders = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  for (const char* folder : kFolders) {
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace platform
