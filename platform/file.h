#pragma once
// The file primitives the atomic writer is built from: a file that is created new (never truncated), written,
// flushed to the disk, and moved over its target by one replacing rename that is itself made durable.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace platform {

enum class FileAccess {
  OwnerOnly,        // data files: readable and writable by their owner only
  OwnerExecutable,  // programs taken out of an archive: the owner may also run them
  // Files left for another program of the user to read in a folder that others may share (the temporary
  // folder): the owner alone may open them, whatever the folder passes on. Windows: a protected access list that
  // names the process's user alone; posix: as OwnerOnly.
  OwnerAlone,
};

// An open file handle for writing; closed when the object goes away.
class NewFile {
 public:
  // Opens for writing only; fails if anything exists at the path. On Windows reading, writing and deleting
  // by others stay allowed while it is open.
  static std::expected<NewFile, std::error_code> create(const std::filesystem::path& path, FileAccess access);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Writes every byte, retrying short writes.
  std::expected<void, std::error_code> write_all(std::span<const std::byte> bytes);
  // Blocks until the content has reached the disk.
  std::expected<void, std::error_code> flush_to_disk();
  std::expected<void, std::error_code> close();

 private:
  explicit NewFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// A file open for reading. Others may read, write, delete and replace it meanwhile: on Windows a reader that does
// not share deletion (as the C runtime's and the standard library's file streams do not) makes every replacement
// of the file fail while it reads.
class ReadOnlyFile {
 public:
  // Nothing, and no error, when no file is at the path.
  static std::expected<std::optional<ReadOnlyFile>, std::error_code> open(const std::filesystem::path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Everything from the current position to the end.
  std::expected<std::string, std::error_code> read_rest();

 private:
  explicit ReadOnlyFile(std::intptr_t handle) : handle_(handle) {}
  void close();
  std::intptr_t handle_ = -1;
};

// Renames `from` to `to` in one step, replacing a file at `to`, and makes the rename durable (on posix by
// flushing the folder; on Windows by writing through).
std::expected<void, std::error_code> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates one new folder that only the process's user may enter (posix: mode 0700; Windows: a protected access
// list naming the user alone); fails if anything exists at the path. Its parent must exist.
std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& path);

}  // namespace platform
