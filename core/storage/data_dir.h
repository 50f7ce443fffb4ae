#pragma once
// The layout of the data directory: bin (cores), configs (core documents), logs, data (the kept files).

#include <cstdint>
#include <filesystem>

#include "core/base/core_error.h"

namespace vpn_core {

// Creates bin, configs, logs and data (with missing parents) in this order; existing folders are fine. The first
// failure is Io "создание каталога <folder>".
Result<void> create_data_dirs(const std::filesystem::path& data_dir);

// Removes what writes cut short left in the folders the program writes (bin, configs, data): the atomic writer's
// temporary files. Returns how many went.
std::size_t remove_interrupted_writes(const std::filesystem::path& data_dir);

std::filesystem::path settings_path(const std::filesystem::path& data_dir);
std::filesystem::path profiles_path(const std::filesystem::path& data_dir);
std::filesystem::path device_path(const std::filesystem::path& data_dir);

// The system clock in whole Unix seconds, rounded down; 0 before 1970.
std::uint64_t unix_now_secs();

}  // namespace vpn_core
