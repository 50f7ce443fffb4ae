#include "tests/support/lib/immutable_file.h"

#include <windows.h>

namespace orvane_test {

// A handle that shares reading alone: every other open for a move, a replacement or a write fails with a sharing
// violation until it is closed, and the file can still be read.
ImmutableFile::ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {
  HANDLE handle = ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  handle_ = handle;
  held_ = true;
}

void ImmutableFile::release() {
  if (held_) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  held_ = false;
}

}  // namespace orvane_test
