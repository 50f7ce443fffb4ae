#pragma once
// Every file the program writes goes through write_file_atomic: a reader, or a crash at any moment, sees either
// the old content or the new one, never a part of it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/core_error.h"
#include "platform/file.h"

namespace vpn_core {

// Writes the bytes to a new temporary file ".<name>.<32 hex digits>.tmp" beside the target, flushes it to the
// disk and renames it over the target. Blocks until the data is on disk. Failures are Io with the context
// "создание каталога <folder>", "создание <temporary>", "запись <temporary>" or "замена <target>"; after one the
// target is unchanged and no temporary file is left.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               platform::FileAccess access = platform::FileAccess::OwnerOnly);

// The same write with the content handed over in parts, for a file too large to be held whole in memory: create
// makes the temporary file, write appends a part, commit flushes and renames it over the target. Until commit
// succeeds the target is unchanged; a writer that goes away uncommitted, or whose write failed, removes its
// temporary file. Failures as above.
class AtomicFileWriter {
 public:
  static Result<AtomicFileWriter> create(const std::filesystem::path& path,
                                         platform::FileAccess access = platform::FileAccess::OwnerOnly);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  Result<void> write(std::string_view bytes);
  Result<void> commit();

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary, platform::NewFile file)
      : target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)) {}
  // Closes and removes the temporary file, once.
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::optional<platform::NewFile> file_;  // empty once committed or discarded
};

// The temporary name for a target: a fresh one at every call.
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

// True for a name that temporary_path_for gives: ".<target>.<32 lower-case hexadecimal digits>.tmp".
bool is_temporary_file_name(std::string_view name);

// Removes the temporary files that writes cut short (a process killed before its rename) left in the folder:
// regular files whose names is_temporary_file_name accepts, nothing else. Returns how many went; a folder that
// cannot be read, or a file that cannot be removed, is passed over.
std::size_t remove_leftover_temporary_files(const std::filesystem::path& folder);

}  // namespace vpn_core
