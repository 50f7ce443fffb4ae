/*
 * Works out paths and names from what the caller passes in, without touching the disk.
 */
#include "desktop/startup/data_location.h"

#include "core/base/text.h"
#include "desktop/identity.h"

namespace orvane {

std::optional<DataLocation> data_location(const std::optional<std::filesystem::path>& app_data_dir) {
  if (!app_data_dir || app_data_dir->empty()) return std::nullopt;
  DataLocation location{*app_data_dir / app_identifier, std::nullopt};
  // The parent is the application-data folder again, so the former folder is a sibling:
  // base/current gives base/former.
  if (location.data_dir.has_parent_path())
    location.former_dir = location.data_dir.parent_path() / former_app_identifier;
  return location;
}

std::optional<std::string> own_executable_name(const std::optional<std::filesystem::path>& executable) {
  // A path that ends in a separator has no file name and gives nothing.
  if (!executable || !executable->has_filename()) return std::nullopt;
  return vpn_core::to_valid_utf8(executable->filename().string());
}

}  // namespace orvane
