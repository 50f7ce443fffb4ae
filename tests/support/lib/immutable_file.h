#pragma once
// Pins a file while the object lives, so that nobody, root included, can rename, replace or change it: how a test
// makes a move fail for a process that runs as root. On Linux the file gets the ext4 attribute "i"; on Windows a
// handle that shares only reading is held open. Where the file system or the process's capabilities refuse, held() is
// false and the test skips.

#include <filesystem>

namespace orvane_test {

class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path path);
  ~ImmutableFile() { release(); }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  bool held() const { return held_; }
  void release();

 private:
  std::filesystem::path path_;
  bool held_ = false;
  void* handle_ = nullptr;  // the Windows handle
};

}  // namespace orvane_test
