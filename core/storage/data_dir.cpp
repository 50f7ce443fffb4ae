#include "core/storage/data_dir.h"

#include "core/storage/atomic_write.h"
#include "core/storage/read_file.h"
#include "platform/wall_clock.h"

namespace vpn_core {

Result<void> create_data_dirs(const std::filesystem::path& data_dir) {
  for (const char* folder : {"bin", "configs", "logs", "data"}) {
    const std::filesystem::path path = data_dir / folder;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
      return std::unexpected(io_error("создание каталога " + display_path(path), IoError::from_error_code(error)));
  }
  return {};
}

std::size_t remove_interrupted_writes(const std::filesystem::path& data_dir) {
  std::size_t removed = 0;
  for (const char* folder : {"bin", "configs", "data"}) removed += remove_leftover_temporary_files(data_dir / folder);
  return removed;
}

std::filesystem::path settings_path(const std::filesystem::path& data_dir) {
  return data_dir / "data" / "settings.json";
}
std::filesystem::path profiles_path(const std::filesystem::path& data_dir) {
  return data_dir / "data" / "profiles.json";
}
std::filesystem::path device_path(const std::filesystem::path& data_dir) { return data_dir / "data" / "device.json"; }

std::uint64_t unix_now_secs() {
  const std::int64_t now_ms = platform::unix_time_ms();
  return now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms / 1000);
}

}  // namespace vpn_core
