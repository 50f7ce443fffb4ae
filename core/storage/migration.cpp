#include "core/storage/migration.h"

#include <vector>

#include "core/base/text.h"
#include "core/storage/atomic_write.h"
#include "core/storage/read_file.h"

namespace vpn_core {
namespace {

std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  return parts;
}

bool is_migrated_name(const std::string& name) {
  const std::string lowered = ascii_lower(name);
  if (lowered.empty() || lowered.starts_with('.')) return false;
  return lowered.ends_with(".json") || lowered.ends_with(".exe") || lowered.ends_with(".dat");
}

CoreError transfer_error(const std::filesystem::path& source, const CoreError& cause) {
  IoError io = IoError::custom(cause.message());
  if (const auto* as_io = cause.get_if<errors::Io>()) io = as_io->source;
  return io_error("перенос " + display_path(source), std::move(io));
}

Result<std::size_t> migrate_folder(const std::filesystem::path& source_dir, const std::filesystem::path& target_dir,
                                   platform::FileAccess access) {
  std::error_code error;
  std::filesystem::directory_iterator entries(source_dir, error);
  if (error) return 0;  // a folder that cannot be listed is skipped quietly
  std::size_t copied = 0;
  for (const auto& entry : entries) {
    std::error_code entry_error;
    const auto status = entry.symlink_status(entry_error);
    if (entry_error || !std::filesystem::is_regular_file(status)) continue;
    const std::filesystem::path name = entry.path().filename();
    if (name.empty() || !is_migrated_name(name.string())) continue;

    const std::filesystem::path target = target_dir / name;
    std::error_code exists_error;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, exists_error))) continue;

    std::filesystem::create_directories(target_dir, error);
    if (error) {
      return std::unexpected(
          io_error("создание каталога " + display_path(target_dir), IoError::from_error_code(error)));
    }
    auto bytes = read_file_if_exists(entry.path());
    if (!bytes) return std::unexpected(transfer_error(entry.path(), bytes.error()));
    if (!*bytes) continue;  // gone since it was listed
    if (auto written = write_file_atomic(target, **bytes, access); !written) {
      return std::unexpected(transfer_error(entry.path(), written.error()));
    }
    ++copied;
  }
  return copied;
}

}  // namespace

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

Result<std::size_t> migrate_former_dir(const std::filesystem::path& data_dir, const std::filesystem::path& former_dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(former_dir, error) || same_path_components(former_dir, data_dir)) return 0;
  std::size_t copied = 0;
  struct Pair {
    const char* folder;
    platform::FileAccess access;
  };
  for (const Pair pair :
       {Pair{"data", platform::FileAccess::OwnerOnly}, Pair{"bin", platform::FileAccess::OwnerExecutable}}) {
    auto count = migrate_folder(former_dir / pair.folder, data_dir / pair.folder, pair.access);
    if (!count) return std::unexpected(count.error());
    copied += *count;
  }
  return copied;
}

}  // namespace vpn_core
