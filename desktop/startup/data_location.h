#pragma once
// Where the program keeps its files: the identifier's folder under the per-user application-data folder, and the
// folder of its former name beside it.

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

struct DataLocation {
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> former_dir;
};

// Nothing when no application-data folder is known.
std::optional<DataLocation> data_location(const std::optional<std::filesystem::path>& app_data_dir);

// The running executable's file name (invalid UTF-8 replaced), or nothing when it cannot be told.
std::optional<std::string> own_executable_name(const std::optional<std::filesystem::path>& executable);

}  // namespace orvane
