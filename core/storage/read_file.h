#pragma once
// Reading a kept file whole, and the display form of a path in error contexts.

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/core_error.h"

namespace vpn_core {

// The path as UTF-8 text, as error contexts show it.
std::string display_path(const std::filesystem::path& path);

// The whole content, or nothing when the file does not exist; any other failure is Io "чтение <path>".
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

}  // namespace vpn_core
