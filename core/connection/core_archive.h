#pragma once
// Taking a core's files out of its release archive into the core folder.
//
// Only the wanted file names are ever written, each straight into the folder under the name the list gives it,
// so no entry name of the archive (a "../" path, an absolute path, a link) decides where anything is written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/base/core_error.h"
#include "platform/core_assets.h"

namespace vpn_core {

struct WantedCoreFile {
  std::string name;  // written as folder/name, whatever the letter case in the archive
  bool required = true;
  bool executable = false;
};

inline constexpr std::uint64_t kMaxExtractedFileBytes = 300ull * 1024 * 1024;

// For each wanted file in list order: the first regular entry whose base name (after the last "/" or "\") equals
// the name with ASCII letter case ignored, read into memory (at most kMaxExtractedFileBytes) and written with
// write_file_atomic. Folders, links and other special entries are never taken. A missing optional file is skipped.
// Files already written stay written when a later one fails.
Result<void> extract_core_archive(std::string_view archive, platform::CoreArchiveFormat format,
                                  const std::filesystem::path& folder, std::span<const WantedCoreFile> wanted);

}  // namespace vpn_core
